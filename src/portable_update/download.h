// The staged download: stream the new executable into the partial file, check it, stage it.
#pragma once

#include "base/event_sink.h"
#include "http/client.h"
#include "manifest_trust/error.h"
#include "platform/file_lock.h"
#include "portable_update/staging.h"
#include "portable_update/update_record.h"

namespace velk {

/// The `launcher-update-progress` payload: `downloaded`, then `total`.
EventPayload update_progress_payload(uint64_t downloaded, uint64_t total);

/// Takes the lock on `paths.partial` (creating it), empties it and removes a staged
/// executable of the same version. LauncherUpdate "это обновление уже загружает …" when another
/// process holds the partial file; LauncherUpdate "это обновление уже устанавливает …" when
/// another holds that staged executable (to start it or to run from it).
Result<platform::UniqueFd> claim_partial_file(const StagingPaths& paths);

/// Downloads `update.url`, as the URL parser writes it, into the claimed partial file with `client`, sending
/// "launcher-update-progress" after every written chunk, and renames it to
/// `paths.staged` (executable) once its length, SHA-256 and ELF header are right.
/// Answers the staged executable open for reading under a shared lock, as a swap holds the
/// file it runs from: while it is held, another launcher's start-up sweep and install leave
/// the file alone. On failure the partial file is removed, except after a failed read or write.
Result<platform::UniqueFd> download_update(const PortableUpdate& update, const StagingPaths& paths,
                                           platform::UniqueFd partial, const http::Client& client,
                                           EventSink* events);

/// The staged executable, opened without following a link and checked again through that
/// descriptor (a regular file of the record's size and SHA-256): what is started is
/// then the file that was checked. LauncherUpdate "загруженное обновление исчезло …" when
/// nothing is at the path any more, Filesystem with the system's text when it cannot be
/// opened otherwise; LauncherUpdate "Контрольная сумма обновления не совпала" when it is not it.
Result<platform::UniqueFd> open_staged_executable(const StagingPaths& paths, const PortableUpdate& update);

}  // namespace velk
