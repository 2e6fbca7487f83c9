// A test suite on one headless lavapipe device for all its tests, with the validation layer
// on: a test fails when the GPU or the layer is missing (never skips), and when the layer
// reported anything while it ran.
#pragma once

#include "draw_target.h"
#include "headless_gpu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vh::test {

class GpuSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gpu_ = std::make_unique<HeadlessGpu>();
        init_ok_ = gpu_->init(reason_);
    }
    static void TearDownTestSuite() {
        targets_.clear();
        gpu_.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(init_ok_) << "no Vulkan device: " << reason_;
        ASSERT_TRUE(gpu_->validation) << "the validation layer is not installed";
        gpu_->messages.clear();
    }
    void TearDown() override {
        if (gpu_) {
            EXPECT_TRUE(gpu_->messages.empty()) << "validation: " << gpu_->messages.front();
        }
    }

    // A target of that size, made once per suite.
    static DrawTarget& target(uint32_t width, uint32_t height) {
        for (auto& t : targets_)
            if (t->width() == width && t->height() == height) return *t;
        targets_.push_back(std::make_unique<DrawTarget>(*gpu_));
        std::string error;
        EXPECT_TRUE(targets_.back()->create(width, height, error)) << error;
        return *targets_.back();
    }

    static inline std::unique_ptr<HeadlessGpu> gpu_;
    static inline bool init_ok_ = false;
    static inline std::string reason_;
    static inline std::vector<std::unique_ptr<DrawTarget>> targets_;
};

}  // namespace vh::test
