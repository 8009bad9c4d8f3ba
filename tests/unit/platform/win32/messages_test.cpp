#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "win32/winbase.h"

namespace {

constexpr DWORD kSystemAllocate = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM;

// The call exactly as the error model makes it; returns false when the system has no text.
bool SystemText(HRESULT hr, std::string* text) {
  LPSTR buffer = nullptr;
  const DWORD n = FormatMessageA(kSystemAllocate, nullptr, static_cast<DWORD>(hr), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                 reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  if (n == 0) {
    EXPECT_EQ(buffer, nullptr);
    return false;
  }
  text->assign(buffer, n);
  EXPECT_EQ(LocalFree(buffer), nullptr);
  return true;
}

struct MessageCase {
  HRESULT hr;
  const char* text;
};

class SystemMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(SystemMessageTest, GivesTheSystemTextWithLineBreak) {
  std::string text;
  ASSERT_TRUE(SystemText(GetParam().hr, &text)) << std::hex << GetParam().hr;
  EXPECT_EQ(text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SystemMessageTest,
    ::testing::Values(
        MessageCase{S_OK, "The operation completed successfully.\r\n"}, MessageCase{S_FALSE, "Incorrect function.\r\n"},
        MessageCase{E_NOTIMPL, "Not implemented\r\n"}, MessageCase{E_NOINTERFACE, "No such interface supported\r\n"},
        MessageCase{E_POINTER, "Invalid pointer\r\n"}, MessageCase{E_ABORT, "Operation aborted\r\n"},
        MessageCase{E_PENDING, "The data necessary to complete this operation is not yet available.\r\n"},
        MessageCase{E_FAIL, "Unspecified error\r\n"}, MessageCase{E_UNEXPECTED, "Catastrophic failure\r\n"},
        MessageCase{E_ACCESSDENIED, "Access is denied.\r\n"}, MessageCase{E_HANDLE, "The handle is invalid.\r\n"},
        MessageCase{E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation.\r\n"},
        MessageCase{E_INVALIDARG, "The parameter is incorrect.\r\n"},
        MessageCase{HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "The system cannot find the path specified.\r\n"},
        MessageCase{HRESULT_FROM_WIN32(ERROR_DIRECTORY_NOT_SUPPORTED), "An operation is not supported on a directory.\r\n"},
        MessageCase{HRESULT_FROM_WIN32(ERROR_DISK_QUOTA_EXCEEDED),
                    "The requested file operation failed because the storage quota was exceeded.\r\n"},
        MessageCase{CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)\r\n"},
        MessageCase{CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class\r\n"},
        MessageCase{REGDB_E_CLASSNOTREG, "Class not registered\r\n"},
        MessageCase{CO_E_NOTINITIALIZED, "CoInitialize has not been called.\r\n"},
        MessageCase{RPC_E_CHANGED_MODE, "Cannot change thread mode after it is set.\r\n"},
        MessageCase{STG_E_INVALIDFUNCTION, "Unable to perform requested operation.\r\n"},
        MessageCase{STG_E_INVALIDPOINTER, "Invalid pointer error.\r\n"},
        MessageCase{STG_E_SEEKERROR, "An error occurred during a seek operation.\r\n"},
        MessageCase{STG_E_WRITEFAULT, "A disk error occurred during a write operation.\r\n"},
        MessageCase{STG_E_READFAULT, "A disk error occurred during a read operation.\r\n"},
        MessageCase{STG_E_MEDIUMFULL, "There is insufficient disk space to complete operation.\r\n"},
        MessageCase{STG_E_INVALIDPARAMETER, "Invalid parameter error.\r\n"},
        MessageCase{STG_E_ACCESSDENIED, "Access Denied.\r\n"}, MessageCase{DISP_E_TYPEMISMATCH, "Type mismatch.\r\n"},
        MessageCase{HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified.\r\n"},
        MessageCase{HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "Access is denied.\r\n"},
        MessageCase{HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), "The handle is invalid.\r\n"},
        MessageCase{HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY),
                    "Not enough memory resources are available to process this command.\r\n"},
        MessageCase{HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY),
                    "Not enough memory resources are available to complete this operation.\r\n"},
        MessageCase{HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), "The request is not supported.\r\n"},
        MessageCase{HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), "The parameter is incorrect.\r\n"},
        MessageCase{HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), "The data area passed to a system call is too small.\r\n"},
        MessageCase{HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION),
                    "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
        MessageCase{HRESULT_FROM_WIN32(ERROR_NOT_FOUND), "Element not found.\r\n"},
        MessageCase{HRESULT_FROM_WIN32(ERROR_CANCELLED), "The operation was canceled by the user.\r\n"},
        MessageCase{HRESULT_FROM_WIN32(ERROR_INVALID_FLAGS), "Invalid flags.\r\n"},
        MessageCase{HRESULT_FROM_WIN32(ERROR_PRINT_CANCELLED), "Your file waiting to be printed was deleted.\r\n"},
        // A bare Win32 code has the same text as its HRESULT.
        MessageCase{ERROR_NOT_FOUND, "Element not found.\r\n"}));

TEST(SystemMessage, UnknownCodeFailsWithLastError) {
  const HRESULT unknown[] = {HR(0x80041234u), HR(0x8007FFFFu), HR(0x00000002u | 0x20000000u), HR(0xC0000005u)};
  for (HRESULT hr : unknown) {
    SetLastError(0);
    std::string text;
    EXPECT_FALSE(SystemText(hr, &text)) << std::hex << hr;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  }
}

TEST(SystemMessage, CallerBufferMustHoldTextAndZero) {
  const std::string expected = "Unspecified error\r\n";
  char buffer[64];
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(E_FAIL), 0, buffer, sizeof buffer,
                           nullptr),
            expected.size());
  EXPECT_EQ(std::string(buffer), expected);
  SetLastError(0);
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(E_FAIL), 0, buffer,
                           static_cast<DWORD>(expected.size()), nullptr),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(SystemMessage, OnlyTheSystemTableIsSupported) {
  char buffer[64];
  SetLastError(0);
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "x", 0, 0, buffer, sizeof buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0, 0, nullptr, 64, nullptr), 0u);
}

TEST(LastError, IsPerThread) {
  SetLastError(42);
  std::thread([] {
    EXPECT_EQ(GetLastError(), 0u);
    SetLastError(7);
  }).join();
  EXPECT_EQ(GetLastError(), 42u);
}

TEST(ModuleNotifications, DisablingThreadCallsSucceeds) { EXPECT_TRUE(DisableThreadLibraryCalls(nullptr)); }

}  // namespace
