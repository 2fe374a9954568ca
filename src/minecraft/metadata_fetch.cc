#include "minecraft/metadata_fetch.h"

#include "minecraft/mirror.h"
#include "url/url.h"

namespace velk {

Status fetch_with_retry(const http::Client& client, const InstallContext& context, const std::string& url,
                        size_t max_bytes, const BodyCheck& accept) {
  const std::vector<std::string> candidates = mirror_candidates(context, url);
  std::string last_error;
  for (int attempt = 0; attempt < kAttemptsPerUrl; ++attempt) {
    const std::string& candidate = candidate_for_attempt(candidates, attempt);
    const auto parsed = url::parse(candidate);
    Status outcome;
    if (!parsed || parsed->scheme != "https") {
      outcome = unexpected(LauncherError::network("Загрузка не по HTTPS: " + candidate));
    } else {
      auto response = client.get_text(http::Request{.url = candidate}, max_bytes);
      outcome = response ? accept(response->body) : Status(unexpected(std::move(response).error()));
    }
    if (outcome) return {};
    last_error = display_text(outcome.error());
    if (attempt + 1 < kAttemptsPerUrl) context.wait(std::chrono::milliseconds(400) * (1 << attempt));
  }
  return unexpected(LauncherError::network("Не удалось получить метаданные после 5 попыток: " + last_error));
}

}  // namespace velk
