// Owning wrappers for libcurl's handles.
#pragma once

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velk::http {

// Initialises libcurl once per process; safe to call from any thread, any number of times.
void ensure_curl_initialised();

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyPtr = std::unique_ptr<CURL, EasyCleanup>;

struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlCleanup>;

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;

// A string list for an option; false when memory ran out.
bool append_all(SlistPtr& list, const std::vector<std::string>& entries);

// Connections, DNS answers and TLS sessions shared by all transfers of a client, with the
// locks that let transfers on several threads use them. Must outlive every easy handle
// that uses it; not movable, since libcurl keeps its address.
class Share {
 public:
  Share();
  ~Share();
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;

  // Null when libcurl could not make one: transfers then run unshared.
  CURLSH* get() const { return handle_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
  CURLSH* handle_ = nullptr;
};

}  // namespace velk::http
