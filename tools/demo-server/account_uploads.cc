// Accounts: the skin, arm model and cape, and the uploaded pictures served back.
#include <utility>

#include "demo-server/account_checks.h"
#include "demo-server/accounts.h"
#include "demo-server/png_upload.h"

namespace velk::demo {
namespace {

Unexpected<ApiFailure> fail(int status, std::string code, std::string message) {
  return unexpected(ApiFailure{status, std::move(code), std::move(message)});
}

// The decoded upload, or the refusal: not Base64, more than 2 MiB, not a PNG.
Expected<std::string, ApiFailure> read_png_upload(const nlohmann::json& body) {
  auto data = text_member(body, "data");
  if (!data || data->empty()) return fail(400, "VALIDATION_ERROR", "Не передан файл изображения.");
  // Refuse an oversized upload before decoding it.
  if (data->size() > (kMaxUploadBytes + 2) / 3 * 4) {
    return fail(413, "FILE_TOO_LARGE", "Файл больше 2 МБ.");
  }
  // The length bound is the padded Base64 size of kMaxUploadBytes: with a limit of 4 bytes it is
  // (4 + 2) / 3 * 4 = 8 characters. Eight characters can decode to as many as 6 bytes, so the
  // decoded size is checked again.
  std::optional<std::string> bytes = decode_base64(*data);
  if (!bytes) return fail(400, "VALIDATION_ERROR", "Файл передан не в формате Base64.");
  if (bytes->size() > kMaxUploadBytes) return fail(413, "FILE_TOO_LARGE", "Файл больше 2 МБ.");
  // png_size serves as the PNG check here, and upload_skin reads its value again.
  if (!png_size(*bytes)) return fail(400, "NOT_A_PNG", "Файл не является изображением PNG.");
  return std::move(*bytes);
}

}  // namespace

// Takes an account that its caller has already found. The model defaults to classic when absent,
// and skin and model change together only if every check passes.
ApiResult Accounts::upload_skin(Account& account, const nlohmann::json& body) {
  auto model = text_member(body, "model").value_or("classic");
  if (model != "classic" && model != "slim") return fail(400, "VALIDATION_ERROR", "Неизвестная модель рук.");
  auto png = read_png_upload(body);
  if (!png) return unexpected(std::move(png.error()));
  if (!is_skin_shape(*png_size(*png))) {
    return fail(400, "BAD_SKIN_SIZE", "Скин должен быть 64×64 или 64×32 пикселя (или кратного размера).");
  }
  account.skin_png = std::move(*png);
  account.skin_model = model;
  // Bumping picture_version changes the ?v= part of the URL that user_json builds, so clients
  // fetch the new picture.
  ++account.picture_version;
  return operation_result(account, "Скин обновлён.");
}

// Changes only the arm model and keeps the stored skin and picture_version as they are.
ApiResult Accounts::change_model(Account& account, const nlohmann::json& body) {
  auto model = text_member(body, "model");
  if (!model || (*model != "classic" && *model != "slim")) {
    return fail(400, "VALIDATION_ERROR", "Неизвестная модель рук.");
  }
  account.skin_model = *model;
  return operation_result(account, "Модель персонажа сохранена.");
}

ApiResult Accounts::upload_cape(Account& account, const nlohmann::json& body) {
  // Eligibility is checked before any decoding, so an ineligible account gets 403 whatever it
  // sent.
  if (!cape_eligible(account)) {
    return fail(403, "CAPE_NOT_AVAILABLE",
                "Плащ доступен от " + std::to_string(kCapeThreshold) + " VC на балансе или с HD-подпиской.");
  }
  auto png = read_png_upload(body);
  if (!png) return unexpected(std::move(png.error()));
  account.cape_png = std::move(*png);
  ++account.picture_version;
  return operation_result(account, "Плащ обновлён.");
}

// Looks up the lowercased name under mutex_ and returns a copy of the bytes; an empty picture
// counts as none.
std::optional<std::string> Accounts::skin_png(const std::string& username) const {
  std::lock_guard lock(mutex_);
  auto it = accounts_.find(lower_ascii(username));
  if (it == accounts_.end() || it->second.skin_png.empty()) return std::nullopt;
  return it->second.skin_png;
}

std::optional<std::string> Accounts::cape_png(const std::string& username) const {
  std::lock_guard lock(mutex_);
  auto it = accounts_.find(lower_ascii(username));
  if (it == accounts_.end() || it->second.cape_png.empty()) return std::nullopt;
  return it->second.cape_png;
}

}  // namespace velk::demo
