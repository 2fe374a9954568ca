#include "portable_update/update_record.h"

#include <nlohmann/json.hpp>

#include "json/reader.h"
#include "manifest_trust/canonical_json.h"

namespace velk {
namespace {

const JsonRecordLayout<PortableUpdate>& record_layout() {
  static const JsonRecordLayout<PortableUpdate> layout{
      "PortableUpdate",
      {
          json_field("version", &PortableUpdate::version, read_json_text),
          json_field("notes", &PortableUpdate::notes, read_json_text),
          json_field("url", &PortableUpdate::url, read_json_text),
          json_field("sha256", &PortableUpdate::sha256, read_json_text),
          json_field("size", &PortableUpdate::size, read_json_u64),
          json_field("signature", &PortableUpdate::signature, read_json_text),
          json_field("algorithm", &PortableUpdate::algorithm, read_json_text),
          json_field("keyId", &PortableUpdate::keyId, read_json_text),
      },
  };
  return layout;
}

}  // namespace

std::string portable_update_payload(const PortableUpdate& update) {
  return serialize_update_payload(update.version, update.notes, update.url, update.sha256, update.size);
}

Result<PortableUpdate> read_portable_update(std::string_view body, const std::string& url) {
  const auto decode_error = [&] {
    return unexpected(network_error_from_http({HttpFailureKind::Decode, 0, {}, url}));
  };
  const nlohmann::json document = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return decode_error();
  auto record = read_json_record(document, record_layout());
  if (!record) return decode_error();
  return std::move(*record);
}

std::string launcher_update_info_json(const LauncherUpdateInfo& info) {
  nlohmann::ordered_json answer;
  answer["version"] = info.version;
  answer["notes"] = info.notes;
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace velk
