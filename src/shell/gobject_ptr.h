// Owning pointer to a GObject: one reference, dropped on destruction.
#pragma once

#include <glib-object.h>

#include <memory>

namespace velk::shell {

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a new object, or one got with g_object_ref).
template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

}  // namespace velk::shell
