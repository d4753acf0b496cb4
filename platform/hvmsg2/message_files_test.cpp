// The shipped message files against the argument types their callers pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hvmsg2/hvmsg2.h"

namespace {

// Every message number the programs fetch, with the argument-type list its
// callers pass (nullptr: fetched without arguments).  Lists are written as the
// callers write them, separators and stray '%' included.
struct Use {
    int32_t number;
    const char* argtypes;
};

const Use uses[] = {
    // start-up, project registry
    {173769254, "%s%s"}, {173769622, "%s"}, {173769062, "%s"},
    // project form
    {173769350, nullptr}, {173769390, nullptr}, {173768950, nullptr}, {173769398, nullptr},
    {173769182, nullptr}, {173769382, nullptr}, {173770062, nullptr}, {173769830, nullptr},
    {173769014, "%s"}, {173769102, "%s"}, {173769374, "%s"}, {173769590, nullptr},
    {173769118, nullptr}, {173769358, nullptr}, {173769870, "%s"}, {173768998, nullptr},
    {173769278, "%s"}, {173769270, "%s"}, {173769246, "%s"}, {173769222, "%s"},
    {173769262, "%s"}, {173770070, "%s"}, {173769038, "%d"}, {173769510, nullptr},
    {173769502, nullptr}, {173768918, nullptr}, {173768830, nullptr}, {173769030, "%s%s"},
    {173769406, "%s%s"},
    // project number checks of the project form
    {173769006, "%s"}, {173769046, "%s%s"},
    // texts cut to their slots, a registry locked or damaged, a schema of another project, no database
    {173770102, "%d%s"}, {173770110, "%s"}, {173770126, "%s"}, {173770134, "%s%s"}, {173770142, "%s"},
    // error form
    {173770078, nullptr},
    // control tables
    {173769686, "%s%s"}, {173769022, "%s"},
    // commands form and schema-type form
    {173768870, nullptr}, {173769846, nullptr}, {173768798, nullptr}, {173768838, nullptr},
    {173769942, nullptr}, {173768846, nullptr}, {173769750, nullptr}, {173769758, nullptr},
    {173769766, nullptr}, {173769774, nullptr}, {173769782, nullptr}, {173769422, "%s"},
    {173768886, nullptr}, {173768878, "%s"}, {173769718, nullptr}, {173769566, nullptr},
    {173768894, "%s"}, {173769214, "%s"}, {173769206, "%s"},
    // seeding form
    {173769342, nullptr}, {173769742, nullptr}, {173769550, nullptr}, {173769430, nullptr},
    {173769446, nullptr}, {173769574, nullptr}, {173769526, nullptr}, {173769158, nullptr},
    {173769166, "%s%s"}, {173769174, nullptr}, {173769238, "%s"}, {173769614, nullptr},
    {173769790, nullptr}, {173769838, "%s"}, {173769302, nullptr}, {173769286, nullptr},
    {173769294, nullptr}, {173769478, nullptr}, {173769462, nullptr}, {173769534, "%s"},
    {173769198, "%s"}, {173769926, nullptr}, {173769414, "%s"}, {173769542, "%s"},
    {173769190, "%s"},
    // task schemas and application tables
    {173769670, "%d%s%d%s%"}, {173769966, "%d%s%d%s%"}, {173768958, "%s"}, {173769814, "%s"},
    {173769878, "%s%s"}, {173769606, "%s"}, {173768974, "%s%s"}, {173769902, "%s"},
    {173769894, "%s"}, {173769886, "%s"}, {173769982, "%s"}, {173768966, "%s"},
    {173769806, "%s"}, {173769726, nullptr}, {173769822, "%s%s"}, {173769934, "%s"},
    {173769974, "%s"}, {173769950, "%s"}, {173769958, nullptr}, {173768774, "%s"},
    {173769678, nullptr},
    // the seeding's own: task names, the tree copy, the load step, task schema names
    {173770502, "%s"}, {173770510, "%s%s"}, {173770518, "%s"}, {173770526, "%s%s%s%s"}, {173770534, "%s"},
    {173770542, "%d%s"}, {173770550, "%d%s"}, {173770558, "%d%s"},
    // schema dump load, site map, column lines; the log lines among them go
    // through UTIL_log_message, which passes texts only
    {173576659, "%s"}, {173709970, "%s"}, {173709842, "%s"}, {173709858, "%s"},
    {173709938, "%s"}, {173709986, "%s%s"}, {173710882, "%s"}, {173710898, "%s"},
    {173709962, "%s"}, {173709954, "%s%s"}, {173709834, "%s"}, {173709826, "%s%s"},
    {173709920, "%s%s"}, {173709904, "%s%s%s"}, {173709912, "%s%s%s"}, {173709928, "%s%s"},
    {173576667, "%s%s%s%s"}, {173710906, "%s%s%s%s"}, {173710914, "%s"}, {173710922, "%s%s"},
    {173710930, "%s%s%s"}, {173710938, "%s%s"}, {173710946, "%s%s"}, {173710954, "%s%s"},
    {173710962, "%s%s"}, {173710970, "%s"}, {173710978, "%s%s"}, {173710994, "%s%s"},
    // reference data
    {173769110, "%s"}, {173703940, nullptr}, {173703274, "%s"}, {173847518, nullptr},
    {173706946, "%d%d"}, {173641062, "%d%s"}, {173706778, "%s%s"},
    // database access, memory pool, system commands
    {173639110, "%s"}, {173639134, "%s%s"}, {173705386, nullptr}, {173703538, nullptr}, {173639118, "%d: %s"},
};

const char* const files[] = {"tlx2dfmes.msg", "tlx2dftxt.msg", "tlx2dginf.msg", "tlx2dgerr.msg"};

std::string folder() {
    const char* source = std::getenv("TLX_SOURCE_DIR");
    return std::string(source ? source : ".") + "/install/messages/";
}

// Fetches a message with sample arguments of the listed types; `samples` gets
// the texts the arguments must show as.
int fetch(const Use& use, std::string& text, std::vector<std::string>& samples) {
    char buf[400] = "";
    std::string types = use.argtypes ? use.argtypes : "";
    int rc = -1;
    if (!use.argtypes) {
        rc = HVMSG_get_text(buf, sizeof buf, use.number, nullptr);
        samples = {};
    } else if (types == "%s") {
        rc = HVMSG_get_text(buf, sizeof buf, use.number, use.argtypes, "<A>");
        samples = {"<A>"};
    } else if (types == "%s%s") {
        rc = HVMSG_get_text(buf, sizeof buf, use.number, use.argtypes, "<A>", "<B>");
        samples = {"<A>", "<B>"};
    } else if (types == "%d") {
        rc = HVMSG_get_text(buf, sizeof buf, use.number, use.argtypes, 7001);
        samples = {"7001"};
    } else if (types == "%d%s" || types == "%d: %s") {
        rc = HVMSG_get_text(buf, sizeof buf, use.number, use.argtypes, 7001, "<B>");
        samples = {"7001", "<B>"};
    } else if (types == "%d%d") {
        rc = HVMSG_get_text(buf, sizeof buf, use.number, use.argtypes, 7001, 7002);
        samples = {"7001", "7002"};
    } else if (types == "%s%s%s") {
        rc = HVMSG_get_text(buf, sizeof buf, use.number, use.argtypes, "<A>", "<B>", "<C>");
        samples = {"<A>", "<B>", "<C>"};
    } else if (types == "%s%s%s%s") {
        rc = HVMSG_get_text(buf, sizeof buf, use.number, use.argtypes, "<A>", "<B>", "<C>", "<D>");
        samples = {"<A>", "<B>", "<C>", "<D>"};
    } else if (types == "%d%s%d%s%") {
        rc = HVMSG_get_text(buf, sizeof buf, use.number, use.argtypes, 7001, "<B>", 7003, "<D>");
        samples = {"7001", "<B>", "7003", "<D>"};
    }
    text = buf;
    return rc;
}

TEST(MessageFiles, EveryNumberIsInExactlyOneFile) {
    for (const Use& use : uses) {
        int holders = 0;
        for (const char* file : files) {
            HVMSG_close_all();
            ASSERT_EQ(HVMSG_open_file((folder() + file).c_str(), 1), 1) << file;
            char buf[400];
            holders += HVMSG_get_text(buf, sizeof buf, use.number, nullptr);
        }
        EXPECT_EQ(holders, 1) << use.number;
    }
    HVMSG_close_all();
}

TEST(MessageFiles, EveryTextTakesExactlyItsCallersArguments) {
    HVMSG_close_all();
    for (const char* file : files) ASSERT_EQ(HVMSG_open_file((folder() + file).c_str(), 1), 1) << file;
    for (const Use& use : uses) {
        SCOPED_TRACE(use.number);
        std::string text;
        std::vector<std::string> samples;
        int rc = fetch(use, text, samples);
        ASSERT_NE(rc, -1) << "no sample arguments for the list " << use.argtypes;
        ASSERT_EQ(rc, 1) << "missing";
        // A text that did not fit its arguments comes back with its
        // conversions still in it; one that fits shows every argument, in order.
        EXPECT_EQ(text.find('%'), std::string::npos) << text;
        size_t at = 0;
        for (const std::string& sample : samples) {
            size_t found = text.find(sample, at);
            EXPECT_NE(found, std::string::npos) << sample << " in " << text;
            if (found != std::string::npos) at = found + sample.size();
        }
        EXPECT_FALSE(text.empty());
    }
    HVMSG_close_all();
}

}  // namespace
