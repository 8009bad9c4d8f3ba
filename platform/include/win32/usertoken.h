#pragma once
/// User security tokens: the host issues a token per user; a thread runs under one only while
/// SetThreadToken has set it. A token the platform did not issue (or has revoked) is refused.
#include "com/wintypes.h"

using PHANDLE = HANDLE*;

/// Issues a new token for userName (non-empty). Null with last error ERROR_INVALID_PARAMETER
/// for a null or empty name.
extern "C" HANDLE IssueUserToken(const char* userName);
/// Withdraws a token; FALSE with ERROR_INVALID_HANDLE when it is not an issued token. Threads
/// that run under it keep running under it until they set another one.
extern "C" BOOL RevokeUserToken(HANDLE token);
/// Sets the calling thread's token (thread must be null: only the calling thread is supported);
/// a null token returns the thread to its own token. FALSE with last error
/// ERROR_INVALID_HANDLE for a token that was not issued, ERROR_NOT_SUPPORTED for a thread.
extern "C" BOOL SetThreadToken(PHANDLE thread, HANDLE token);
/// The token the calling thread runs under; null when it runs under its own.
extern "C" HANDLE GetThreadUserToken();
/// The user name a token was issued for, into buffer (cchBuffer characters including the
/// terminating zero). FALSE with ERROR_INVALID_HANDLE for a token that is not issued and
/// ERROR_INSUFFICIENT_BUFFER when the name does not fit.
extern "C" BOOL GetUserTokenName(HANDLE token, char* buffer, DWORD cchBuffer);
