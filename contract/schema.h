// The contract gridhost and the playground keep, as one JSON document made
// from the code's own tables: the settings keys, the shape kinds, the
// outputs, the options, the exit statuses, and the host's limits and default
// grid. gridhost --schema prints it and the page's WebAssembly exports it, so
// that nothing else need state these facts by hand.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

nlohmann::ordered_json ContractSchema();

// The document as compact UTF-8 text, as both print it.
std::string ContractSchemaText();
