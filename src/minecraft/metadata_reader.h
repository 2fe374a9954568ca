// Strict readers of the metadata documents from their text.
//
// Unknown members are ignored; a listed member given twice in one object fails
// with "duplicate field `<key>`"; a map key given twice keeps its later value.
// A failure is a syntax error ("expected value", "trailing comma", ...) or a
// value error ("missing field `arguments`", "invalid type: ..."), followed by
// " at line L column C" of the place where reading stopped (see
// json_tree_reader.h). Syntax errors anywhere win over value errors.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "minecraft/version_metadata.h"

namespace velk {

template <class T>
using MetadataRead = Expected<T, std::string>;

MetadataRead<VersionList> read_version_list(std::string_view text);
MetadataRead<VersionMetadata> read_version_metadata(std::string_view text);
MetadataRead<AssetObjects> read_asset_objects(std::string_view text);
MetadataRead<FabricProfile> read_fabric_profile(std::string_view text);
MetadataRead<NeoForgeProfile> read_neoforge_profile(std::string_view text);

// One element of an argument entry's `rules`. The value carries no text
// position, so the message has none.
MetadataRead<Rule> read_rule_value(const nlohmann::json& value);

}  // namespace velk
