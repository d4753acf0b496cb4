// Fuzz target: any message file must load or be refused without a crash, and
// every text in it must be fetched with typed arguments without undefined
// behaviour, whatever conversions it holds.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/hvmsg2/hvmsg2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = [] {
        char name[] = "/tmp/tlx_hvmsg2_fuzz_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    std::string text(reinterpret_cast<const char*>(data), size);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    HVMSG_close_all();
    if (HVMSG_open_file(path.c_str(), 1) != 1) return 0;
    std::istringstream lines(text);
    std::string line;
    char buf[200];
    while (std::getline(lines, line)) {
        int32_t number = static_cast<int32_t>(std::strtoll(line.c_str(), nullptr, 10));
        HVMSG_get_text(buf, sizeof buf, number, nullptr);
        HVMSG_get_text(buf, sizeof buf, number, "%s", "text");
        HVMSG_get_text(buf, sizeof buf, number, "%d", 42);
        HVMSG_get_text(buf, sizeof buf, number, "%s%d%d", "col", 1, 2);
        HVMSG_get_text(buf, sizeof buf, number, "%d%s%d%s%", 0, "a", 12, "b");
        HVMSG_get_text(buf, sizeof buf, number, "%ld%f", 5L, 2.5);
        HVMSG_get_text(buf, 7, number, "%s%s", "long argument text", "x");
    }
    HVMSG_prepare_path(text.c_str(), buf, sizeof buf);
    return 0;
}
