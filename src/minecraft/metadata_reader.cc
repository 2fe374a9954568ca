#include "minecraft/metadata_reader.h"

#include <nlohmann/json.hpp>

#include "minecraft/json_tree.h"
#include "minecraft/json_tree_reader.h"

namespace velk {
namespace {

const TreeRecordLayout<Download>& download_layout() {
  static const TreeRecordLayout<Download> layout{
      "Download",
      {
          tree_field("url", &Download::url, read_tree_text),
          tree_optional_field("sha1", &Download::sha1, read_tree_text),
          tree_optional_field("path", &Download::path, read_tree_text),
          tree_optional_field("size", &Download::size, read_tree_u64),
      }};
  return layout;
}

const TreeRecordLayout<RuleOs>& rule_os_layout() {
  static const TreeRecordLayout<RuleOs> layout{"RuleOs",
                                               {
                                                   tree_optional_field("name", &RuleOs::name, read_tree_text),
                                                   tree_optional_field("arch", &RuleOs::arch, read_tree_text),
                                               }};
  return layout;
}

const TreeRecordLayout<Rule>& rule_layout() {
  static const TreeRecordLayout<Rule> layout{
      "Rule",
      {
          tree_field("action", &Rule::action, read_tree_text),
          tree_optional_field("os", &Rule::os, tree_record_of(rule_os_layout())),
          tree_optional_field("features", &Rule::features, tree_map_of(read_tree_bool)),
      }};
  return layout;
}

const TreeRecordLayout<LibraryDownloads>& library_downloads_layout() {
  static const TreeRecordLayout<LibraryDownloads> layout{
      "LibraryDownloads",
      {
          tree_optional_field("artifact", &LibraryDownloads::artifact, tree_record_of(download_layout())),
          tree_optional_field("classifiers", &LibraryDownloads::classifiers,
                              tree_map_of(tree_record_of(download_layout()))),
      }};
  return layout;
}

const TreeRecordLayout<Library>& library_layout() {
  static const TreeRecordLayout<Library> layout{
      "Library",
      {
          tree_field("name", &Library::name, read_tree_text),
          tree_optional_field("url", &Library::url, read_tree_text),
          tree_optional_field("downloads", &Library::downloads, tree_record_of(library_downloads_layout())),
          tree_optional_field("rules", &Library::rules, tree_list_of(tree_record_of(rule_layout()))),
          tree_optional_field("natives", &Library::natives, tree_map_of(read_tree_text)),
      }};
  return layout;
}

// VersionMetadata's `arguments` and NeoForgeProfile's share one form under two names.
TreeRecordLayout<Arguments> arguments_layout(std::string_view name) {
  return {name,
          {
              tree_defaulted_field("game", &Arguments::game, tree_list_of(read_tree_value)),
              tree_defaulted_field("jvm", &Arguments::jvm, tree_list_of(read_tree_value)),
          }};
}

const TreeRecordLayout<AssetIndex>& asset_index_layout() {
  static const TreeRecordLayout<AssetIndex> layout{
      "AssetIndex",
      {
          tree_field("id", &AssetIndex::id, read_tree_text),
          tree_field("url", &AssetIndex::url, read_tree_text),
          tree_optional_field("sha1", &AssetIndex::sha1, read_tree_text),
          tree_optional_field("size", &AssetIndex::size, read_tree_u64),
      }};
  return layout;
}

const TreeRecordLayout<VersionEntry>& version_entry_layout() {
  static const TreeRecordLayout<VersionEntry> layout{
      "VersionEntry",
      {
          tree_field("id", &VersionEntry::id, read_tree_text),
          tree_field("url", &VersionEntry::url, read_tree_text),
      }};
  return layout;
}

const TreeRecordLayout<VersionList>& version_list_layout() {
  static const TreeRecordLayout<VersionList> layout{
      "VersionList",
      {
          tree_field("versions", &VersionList::versions,
                     tree_list_of(tree_record_of(version_entry_layout()))),
      }};
  return layout;
}

const TreeRecordLayout<VersionMetadata>& version_metadata_layout() {
  static const TreeRecordLayout<Arguments> arguments = arguments_layout("Arguments");
  static const TreeRecordLayout<VersionMetadata> layout{
      "VersionMetadata",
      {
          tree_field("id", &VersionMetadata::id, read_tree_text),
          tree_field("type", &VersionMetadata::type, read_tree_text),
          tree_field("mainClass", &VersionMetadata::mainClass, read_tree_text),
          tree_field("downloads", &VersionMetadata::downloads,
                     tree_map_of(tree_record_of(download_layout()))),
          tree_field("assetIndex", &VersionMetadata::assetIndex, tree_record_of(asset_index_layout())),
          tree_field("assets", &VersionMetadata::assets, read_tree_text),
          tree_defaulted_field("libraries", &VersionMetadata::libraries,
                               tree_list_of(tree_record_of(library_layout()))),
          tree_field("arguments", &VersionMetadata::arguments, tree_record_of(arguments)),
      }};
  return layout;
}

const TreeRecordLayout<AssetObject>& asset_object_layout() {
  static const TreeRecordLayout<AssetObject> layout{
      "AssetObject",
      {
          tree_field("hash", &AssetObject::hash, read_tree_text),
          tree_field("size", &AssetObject::size, read_tree_u64),
      }};
  return layout;
}

const TreeRecordLayout<AssetObjects>& asset_objects_layout() {
  static const TreeRecordLayout<AssetObjects> layout{
      "AssetObjects",
      {
          tree_field("objects", &AssetObjects::objects, tree_map_of(tree_record_of(asset_object_layout()))),
      }};
  return layout;
}

const TreeRecordLayout<FabricProfile>& fabric_profile_layout() {
  static const TreeRecordLayout<FabricProfile> layout{
      "FabricProfile",
      {
          tree_field("mainClass", &FabricProfile::mainClass, read_tree_text),
          tree_field("libraries", &FabricProfile::libraries, tree_list_of(tree_record_of(library_layout()))),
      }};
  return layout;
}

const TreeRecordLayout<NeoForgeProfile>& neoforge_profile_layout() {
  static const TreeRecordLayout<NeoForgeArguments> arguments = arguments_layout("NeoForgeArguments");
  static const TreeRecordLayout<NeoForgeProfile> layout{
      "NeoForgeProfile",
      {
          tree_field("mainClass", &NeoForgeProfile::mainClass, read_tree_text),
          tree_defaulted_field("libraries", &NeoForgeProfile::libraries,
                               tree_list_of(tree_record_of(library_layout()))),
          tree_defaulted_field("arguments", &NeoForgeProfile::arguments, tree_record_of(arguments)),
      }};
  return layout;
}

template <class T>
MetadataRead<T> read_document(std::string_view text, const TreeRecordLayout<T>& layout) {
  auto tree = parse_json_tree(text);
  if (!tree) return unexpected(std::move(tree).error());
  auto document = read_tree_record(*tree, layout);
  if (!document) {
    TreeReadError error = std::move(document).error();
    return unexpected(error.message + text_position_suffix(text, error.end));
  }
  return std::move(*document);
}

}  // namespace

MetadataRead<VersionList> read_version_list(std::string_view text) {
  return read_document(text, version_list_layout());
}

MetadataRead<VersionMetadata> read_version_metadata(std::string_view text) {
  return read_document(text, version_metadata_layout());
}

MetadataRead<AssetObjects> read_asset_objects(std::string_view text) {
  return read_document(text, asset_objects_layout());
}

MetadataRead<FabricProfile> read_fabric_profile(std::string_view text) {
  return read_document(text, fabric_profile_layout());
}

MetadataRead<NeoForgeProfile> read_neoforge_profile(std::string_view text) {
  return read_document(text, neoforge_profile_layout());
}

MetadataRead<Rule> read_rule_value(const nlohmann::json& value) {
  auto rule = read_tree_record(json_node_from_value(value), rule_layout());
  if (!rule) return unexpected(std::move(rule).error().message);
  return std::move(*rule);
}

}  // namespace velk
