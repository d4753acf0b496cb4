// Test fixture shared by the platform tests: a private scratch folder per
// test, removed with its contents afterwards, and a registry file that lives
// in it.  TLX_REGISTRY is unset again afterwards so that no test sees the
// registry of another.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/sys/sys.h"

class ScratchFolder : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override {
        char name[] = "/tmp/tlx_platform_test_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        SYSENV_unset("TLX_REGISTRY");
        SYSREG_reload();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string write(const std::string& name, const std::string& text) {
        std::filesystem::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::string read(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void use_registry(const std::string& text) {
        SYSENV_set("TLX_REGISTRY", write("registry.reg", text));
        SYSREG_reload();
    }
};
