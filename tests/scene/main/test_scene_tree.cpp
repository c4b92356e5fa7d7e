#include "scene/main/scene_tree.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

TEST(SceneTree, QuitRequestsFollowTheAcceptFlags) {
	TestEnvironment::install();
	struct Case {
		int notification;
		bool accept_quit, quit_on_go_back, quits;
	} cases[] = {
		{ MainLoop::NOTIFICATION_WM_QUIT_REQUEST, true, false, true },
		{ MainLoop::NOTIFICATION_WM_QUIT_REQUEST, false, true, false },
		{ MainLoop::NOTIFICATION_WM_GO_BACK_REQUEST, false, true, true },
		{ MainLoop::NOTIFICATION_WM_GO_BACK_REQUEST, true, false, false },
		{ MainLoop::NOTIFICATION_WM_FOCUS_OUT, true, true, false },
	};
	for (const Case &c : cases) {
		SceneTree tree;
		tree.set_auto_accept_quit(c.accept_quit);
		tree.set_quit_on_go_back(c.quit_on_go_back);
		tree.init();
		EXPECT_FALSE(tree.iteration(1.0f / 60));
		tree.notification(c.notification);
		// The quit flag is what both per-frame callbacks hand back to the frame driver.
		EXPECT_EQ(tree.iteration(1.0f / 60), c.quits) << c.notification;
		EXPECT_EQ(tree.idle(0.01f), c.quits) << c.notification;
		tree.finish();
	}
}

TEST(SceneTree, CountsPhysicsFramesAndKeepsStepLengths) {
	TestEnvironment::install();
	SceneTree tree;
	EXPECT_EQ(SceneTree::get_singleton(), &tree);
	tree.init();
	tree.iteration(0.25f);
	tree.iteration(0.25f);
	tree.idle(0.125f);
	EXPECT_EQ(tree.get_frame(), 2u);
	EXPECT_EQ(tree.get_physics_process_time(), 0.25f);
	EXPECT_EQ(tree.get_idle_process_time(), 0.125f);
	tree.quit();
	EXPECT_TRUE(tree.idle(0.125f));
	tree.finish();
}
