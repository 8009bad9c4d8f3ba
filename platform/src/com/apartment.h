#pragma once
// Private to the COM stand-in: the calling thread's apartment state.
namespace com::detail {
bool ThreadHasApartment() noexcept;
}  // namespace com::detail
