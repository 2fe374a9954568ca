#include "http/curl_handles.h"

namespace velk::http {

// Never undone: libcurl stays initialised for the life of the process.
void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool append_all(SlistPtr& list, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    curl_slist* longer = curl_slist_append(list.get(), entry.c_str());
    if (!longer) return false;
    list.release();
    list.reset(longer);
  }
  return true;
}

Share::Share() {
  ensure_curl_initialised();
  handle_ = curl_share_init();
  if (!handle_) return;
  bool ok = curl_share_setopt(handle_, CURLSHOPT_LOCKFUNC, &Share::lock) == CURLSHE_OK &&
            curl_share_setopt(handle_, CURLSHOPT_UNLOCKFUNC, &Share::unlock) == CURLSHE_OK &&
            curl_share_setopt(handle_, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
            curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
            curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
            curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!ok) {
    curl_share_cleanup(handle_);
    handle_ = nullptr;
  }
}

Share::~Share() {
  if (handle_) curl_share_cleanup(handle_);
}

void Share::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<Share*>(self)->mutexes_[data].lock();
}

void Share::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<Share*>(self)->mutexes_[data].unlock();
}

}  // namespace velk::http
