# Writes SHA256SUMS for the given files, in the form sha256sum -c reads:
#   cmake -DDIR=<folder> -DFILES=<name,name...> -P sha256sums.cmake
# The names are relative to DIR, as they stand in the package.
string(REPLACE "," ";" names "${FILES}")
set(sums "")
foreach(name IN LISTS names)
    file(SHA256 "${DIR}/${name}" hash)
    string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE "${DIR}/SHA256SUMS" "${sums}")
