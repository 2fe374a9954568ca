// Typed reading of JSON values with the reader's exact messages.
#pragma once
#include <nlohmann/json.hpp>
