// Shared set-up of the runtime tests: a clean guest CPU and runtime state per test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/runtime.h"
#include "runtime/trace.h"

class RuntimeStateTest : public ::testing::Test {
protected:
    void SetUp() override { reset_runtime(); }
    void TearDown() override {
        runtime_reset_dispatch_tables();
        reset_runtime();
    }
    static void reset_runtime() {
        std::memset(&g_cpu, 0, sizeof g_cpu);
        runtime_init(nullptr);
        g_runtime_resume_pc = 0;
        g_runtime_trace_enabled = 0;
        g_runtime_force_interp_hook = nullptr;
        g_runtime_ram_dispatch_hook = nullptr;
    }
};
