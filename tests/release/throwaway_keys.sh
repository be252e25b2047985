# Sourced by the signing tests: makes, in the current folder, a throwaway
# minisign key pair (minisign.key, minisign.pub) and a throwaway self-signed
# code-signing certificate (signer.crt, its key signer.key, both in
# signer.p12), each protected by a random password made now
# ($minisign_password, $cert_password). Nothing of them outlives the test's
# temporary folder.
minisign_password=$(openssl rand -hex 16)
cert_password=$(openssl rand -hex 16)
export cert_password
printf '%s\n%s\n' "$minisign_password" "$minisign_password" | minisign -G -p minisign.pub -s minisign.key >/dev/null 2>&1
openssl req -x509 -newkey rsa:3072 -sha256 -days 2 -subj "/CN=boxes throwaway test signer" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -keyout signer.key -out signer.crt -passout env:cert_password 2>/dev/null
openssl pkcs12 -export -inkey signer.key -in signer.crt -out signer.p12 \
    -passin env:cert_password -passout env:cert_password 2>/dev/null
