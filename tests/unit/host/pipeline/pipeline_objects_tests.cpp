#include <gtest/gtest.h>

#include "pipeline/part_channel.h"
#include "pipeline/pipeline_objects.h"

using namespace pipeline;

TEST(JobControl, TheFirstShutdownRequestDecidesTheJobsFailureAndWakesTheManagerOnce) {
  int wakeups = 0;
  auto job = std::make_shared<JobControl>([&] { ++wakeups; });
  auto first = MakeCom<ManagerControl>(job, 1);
  auto second = MakeCom<ManagerControl>(job, 0);
  EXPECT_FALSE(job->ShutdownRequested());
  EXPECT_EQ(first->RequestShutdown(E_OUTOFMEMORY, nullptr), S_OK);
  EXPECT_EQ(second->RequestShutdown(HRESULT_FROM_WIN32(ERROR_CANCELLED), nullptr), S_OK);
  EXPECT_TRUE(job->ShutdownRequested());
  EXPECT_EQ(job->Reason(), E_OUTOFMEMORY);
  EXPECT_EQ(job->ReasonFilter(), 1u);
  EXPECT_EQ(wakeups, 1);
}

TEST(JobControl, AShutdownAskedWithASuccessCodeStillFailsTheJob) {
  auto job = std::make_shared<JobControl>(nullptr);
  MakeCom<ManagerControl>(job, 0)->RequestShutdown(S_OK, nullptr);
  EXPECT_TRUE(FAILED(job->Reason()));
}

TEST(JobControl, FilterFinishedIsCountedAndStopsNothing) {
  auto job = std::make_shared<JobControl>(nullptr);
  auto control = MakeCom<ManagerControl>(job, 0);
  EXPECT_EQ(control->FilterFinished(), S_OK);
  EXPECT_EQ(control->FilterFinished(), S_OK);
  EXPECT_EQ(job->FinishedCount(), 2u);
  EXPECT_FALSE(job->ShutdownRequested());
}

TEST(InterFilterCommunicator, HandsOutTheReaderAndTheWriterWithAReferenceOfTheirOwn) {
  auto channel = std::make_shared<PartChannel>(1);
  auto reader = MakeCom<ChannelProvider>(channel, nullptr);
  auto writer = MakeCom<ChannelConsumer>(channel);
  auto communicator = MakeCom<InterFilterCommunicator>(ComPtr<IUnknown>(static_cast<IUnknown*>(reader.Get())),
                                                       ComPtr<IUnknown>(static_cast<IUnknown*>(writer.Get())));
  ComPtr<IUnknown> got;
  ASSERT_EQ(communicator->RequestReader(got.ReceiveVoid()), S_OK);
  ComPtr<IXpsDocumentProvider> provider;
  EXPECT_EQ(got.QueryInterface(&provider), S_OK);
  ASSERT_EQ(communicator->RequestWriter(got.ReceiveVoid()), S_OK);
  ComPtr<IXpsDocumentConsumer> consumer;
  EXPECT_EQ(got.QueryInterface(&consumer), S_OK);
  EXPECT_EQ(got.QueryInterface(&provider), E_NOINTERFACE);
  EXPECT_EQ(communicator->RequestReader(nullptr), E_POINTER);
}
