// User tokens: issued by the host, set per thread, anything else refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "com/hresult.h"
#include "win32/usertoken.h"
#include "win32/winbase.h"

namespace {

// A token stays on the thread until it is replaced, and tests normally share one thread. Reverting
// after each test keeps the token from reaching the next, where some checks expect to start or end
// with none.
class UserToken : public ::testing::Test {
 protected:
  void TearDown() override { SetThreadToken(nullptr, nullptr); }
};

TEST_F(UserToken, IssuedTokenIsSetOnTheCallingThreadAndNullReverts) {
  HANDLE alice = IssueUserToken("alice");
  HANDLE bob = IssueUserToken("bob");
  ASSERT_NE(alice, nullptr);
  ASSERT_NE(bob, nullptr);
  EXPECT_NE(alice, bob);
  EXPECT_EQ(GetThreadUserToken(), nullptr);
  EXPECT_TRUE(SetThreadToken(nullptr, alice));
  EXPECT_EQ(GetThreadUserToken(), alice);
  // Replaces alice directly, without reverting to null in between.
  EXPECT_TRUE(SetThreadToken(nullptr, bob));
  EXPECT_EQ(GetThreadUserToken(), bob);
  EXPECT_TRUE(SetThreadToken(nullptr, nullptr));
  EXPECT_EQ(GetThreadUserToken(), nullptr);
  EXPECT_TRUE(RevokeUserToken(alice));
  EXPECT_TRUE(RevokeUserToken(bob));
}

TEST_F(UserToken, TokenThePlatformDidNotIssueIsRefusedWithInvalidHandle) {
  HANDLE issued = IssueUserToken("carol");
  ASSERT_TRUE(SetThreadToken(nullptr, issued));
  // Was a valid token once, so the refusal below must depend on its present state and not on the
  // look of the value.
  HANDLE revoked = IssueUserToken("dave");
  ASSERT_TRUE(RevokeUserToken(revoked));
  const HANDLE refused[] = {
      reinterpret_cast<HANDLE>(~std::uintptr_t{0}),  // all ones: no token stored yet
      reinterpret_cast<HANDLE>(0x1234),
      revoked,
  };
  for (HANDLE token : refused) {
    // Reset on every pass, so the code left by the previous refusal cannot satisfy the check.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetThreadToken(nullptr, token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // ERROR_INVALID_HANDLE is 6; the macro adds the failure bit and facility 7, which gives
    // 0x80070006.
    EXPECT_EQ(HRESULT_FROM_WIN32(GetLastError()), static_cast<HRESULT>(0x80070006u));
    EXPECT_EQ(GetThreadUserToken(), issued);  // a refused token leaves the thread as it was
  }
  EXPECT_TRUE(RevokeUserToken(issued));
}

TEST_F(UserToken, TokenBelongsToTheThreadThatSetIt) {
  HANDLE erin = IssueUserToken("erin");
  ASSERT_TRUE(SetThreadToken(nullptr, erin));
  // Starts non-null, so a null result proves that the other thread wrote it. The join must come
  // before the read, as the lambda writes to this local.
  HANDLE seenByOther = reinterpret_cast<HANDLE>(0x1);
  std::thread other([&seenByOther] { seenByOther = GetThreadUserToken(); });
  other.join();
  EXPECT_EQ(seenByOther, nullptr);
  EXPECT_EQ(GetThreadUserToken(), erin);
  EXPECT_TRUE(RevokeUserToken(erin));
}

TEST_F(UserToken, ThreadHandleArgumentIsNotSupported) {
  HANDLE frank = IssueUserToken("frank");
  // An arbitrary value that is not a real thread handle; a non-null first argument is enough for
  // the refusal, although the token is valid.
  HANDLE someThread = reinterpret_cast<HANDLE>(0x42);
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(SetThreadToken(&someThread, frank));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(GetThreadUserToken(), nullptr);
  EXPECT_TRUE(RevokeUserToken(frank));
}

TEST_F(UserToken, IssueNeedsAUserNameAndRevokeOnlyKnowsIssuedTokens) {
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(IssueUserToken(""), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(IssueUserToken(nullptr), nullptr);
  HANDLE grace = IssueUserToken("grace");
  char name[16] = {};
  EXPECT_TRUE(GetUserTokenName(grace, name, sizeof name));
  EXPECT_STREQ(name, "grace");
  // "grace" needs 6 bytes with its terminator, so 5 is the largest size that must still fail.
  char tiny[5] = {};
  EXPECT_FALSE(GetUserTokenName(grace, tiny, sizeof tiny));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(RevokeUserToken(grace));
  // The first revoke removed the token, so a second one is an error, and the name lookup below
  // fails as well.
  EXPECT_FALSE(RevokeUserToken(grace));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(GetUserTokenName(grace, name, sizeof name));
}

}  // namespace
