// Out of memory while the file graph is built: the player answers
// E_OUTOFMEMORY and no exception leaves it. Every allocation of the
// renderer's size fails while the test asks for it; the process's operators
// new and delete are replaced for that (failing_allocator.cpp), so this runs
// in a process of its own.
#include "FakeGraph.h"
#include "failing_allocator.h"
#include "filegraph_fixture.h"

namespace {

using filegraph_test::FileGraphTest;

TEST_F(FileGraphTest, NoRendererForWantOfMemoryIsAFailureNotAnException) {
    fake_graph::FakeGraphRegistration graph;
    ASSERT_TRUE(graph.ok());
    filegraph_test::TestPlayer& player = NewPlayer();
    FailAllocationsOfSize(sizeof(CTextureRenderer));
    HRESULT hr = S_OK;
    EXPECT_NO_THROW(hr = player.OpenMediaFile("/media/clip.avi", device_));
    FailAllocationsOfSize(0);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(player.GetTextureRenderer(), nullptr);
}

}  // namespace
