#pragma once
/// Debug counters of the stand-in platform's own objects, so that tests can tell that every
/// object and every system string handed out has been given back.
namespace com {
/// Objects made by the platform (streams, documents, readers, ...) that have not yet died.
long LiveObjectCount() noexcept;
/// Called by a platform object's constructor and destructor.
void AddLiveObject() noexcept;
void RemoveLiveObject() noexcept;
/// BSTRs allocated and not yet freed.
long LiveStringCount() noexcept;
}  // namespace com
