// The site renumbering and the bit count checked against a model of the
// unique-number layout that is written here on its own, one bit at a time,
// over many numbers: every width, every site of the small widths, occurrence
// bits all ones and all zeros, bit 31 set and clear, sites without an entry,
// and random maps and numbers.
//
// Layout: with n site bits, bit i of the site number is bit 30 - i of the
// unique number (i < n); the bits below hold the occurrence number and bit 31
// belongs to nobody.  Renumbering finds the first entry, in map order, whose
// dump number is the site held there and writes that entry's project number
// into the same bits; without such an entry the number stays as it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "projmk/rules/sitemap.h"
#include "projmk/util/calloc.h"

namespace {

struct ModelSite {
  int32_t project, dump;
};

uint32_t bit(uint32_t value, int position) { return (value >> position) & 1u; }

int32_t model_site_of(int n, uint32_t value) {
  int32_t site = 0;
  for (int i = 0; i < n; ++i) site += static_cast<int32_t>(bit(value, 30 - i)) << i;
  return site;
}

uint32_t model_renumber(const std::vector<ModelSite>& sites, int n, uint32_t value) {
  int32_t site = model_site_of(n, value);
  for (const ModelSite& s : sites) {
    if (s.dump != site) continue;
    uint32_t out = value;
    for (int i = 0; i < n; ++i) {
      uint32_t mask = 1u << (30 - i);
      if (bit(static_cast<uint32_t>(s.project), i))
        out |= mask;
      else
        out &= ~mask;
    }
    return out;
  }
  return value;
}

int model_digits(int64_t m) {
  int digits = 0;
  for (; m > 0; m /= 2) ++digits;
  return digits;
}

int model_bit_count(const std::vector<ModelSite>& sites) {
  int64_t highest_project = -1, highest_dump = -1, without = 0;
  for (const ModelSite& s : sites) {
    if (s.project == -1)
      ++without;
    else if (s.project > highest_project)
      highest_project = s.project;
    if (s.dump > highest_dump) highest_dump = s.dump;
  }
  int64_t m = highest_project + without;
  if (highest_dump > m) m = highest_dump;
  return m < 2 ? 1 : model_digits(m);
}

// A unique number built the other way round, from its parts.
uint32_t model_compose(int n, int32_t site, uint32_t occurrence, bool bit31) {
  uint32_t value = occurrence & ((1u << (31 - n)) - 1u);
  for (int i = 0; i < n; ++i) value |= bit(static_cast<uint32_t>(site), i) << (30 - i);
  return bit31 ? value | 0x80000000u : value;
}

class SiteMapModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CALLOC_initialize(CALLOC_SCRATCH_SIZE); }
  void TearDown() override { CALLOC_reset_to_start(); }

  SITEMAP_map map_of(const std::vector<ModelSite>& sites) {
    SITEMAP_map map;
    int k = 0;
    for (const ModelSite& s : sites)
      SITEMAP_append(&map, ("site " + std::to_string(k++)).c_str(), s.project, s.dump);
    return map;
  }

  // Renumbers `value` through the routine and the model; on a difference the
  // failure names the inputs.
  static void expect_same(const SITEMAP_map& map, const std::vector<ModelSite>& sites, int n,
                          uint32_t value) {
    int32_t got = static_cast<int32_t>(value);
    SITEMAP_renumber(&map, n, &got);
    uint32_t want = model_renumber(sites, n, value);
    ASSERT_EQ(static_cast<uint32_t>(got), want) << "n " << n << ", value 0x" << std::hex << value;
  }
};

TEST_F(SiteMapModel, ModelHoldsTheWorkedExamples) {
  // The model itself against the known cases, so that agreement below means
  // agreement with the layout and not with a shared mistake.
  EXPECT_EQ(model_renumber({{2, 1}}, 2, (1u << 30) + 5), (1u << 29) + 5);
  EXPECT_EQ(model_renumber({{2, 3}}, 2, (1u << 30) + 5), (1u << 30) + 5);
  EXPECT_EQ(model_bit_count({{0, 0}, {1, -1}, {-1, 1}}), 2);
  EXPECT_EQ(model_compose(2, 1, 5, false), (1u << 30) + 5);
  EXPECT_EQ(model_site_of(3, model_compose(3, 6, 0x0fffffff, true)), 6);
}

TEST_F(SiteMapModel, EveryWidthEverySiteOfTheSmallWidths) {
  const uint32_t occurrences[] = {0u, 1u, 5u, 0x7fffffffu, 0x2aaaaaaau, 0x15555555u};
  for (int n = 1; n <= 30; ++n) {
    int32_t top = (int32_t{1} << n) - 1;
    // Every site of the small widths, else the extremes and a few between.
    std::vector<int32_t> sites;
    if (n <= 6) {
      for (int32_t s = 0; s <= top; ++s) sites.push_back(s);
    } else {
      sites = {0, 1, 2, top - 1, top, top / 3, int32_t{1} << (n - 1)};
    }
    for (int32_t from : sites) {
      // The reversed site (top - from) as the target, a site with no entry
      // beside it, and a first entry that shadows a later one.
      int32_t to = top - from;
      std::vector<ModelSite> model = {{to, from}, {from, from}, {1, (from + 1) & top}};
      SITEMAP_map map = map_of(model);
      for (uint32_t occurrence : occurrences)
        for (bool bit31 : {false, true}) {
          expect_same(map, model, n, model_compose(n, from, occurrence, bit31));
          expect_same(map, model, n, model_compose(n, (from + 2) & top, occurrence, bit31));
        }
      if (n <= 6) CALLOC_reset_to_start();
    }
    CALLOC_reset_to_start();
  }
}

TEST_F(SiteMapModel, NumbersWithoutAnEntryStayAsTheyAre) {
  for (int n = 1; n <= 30; ++n) {
    std::vector<ModelSite> model = {{0, -1}, {3, -1}};  // sites the dump does not name
    SITEMAP_map map = map_of(model);
    for (uint32_t value : {0u, 0xffffffffu, 0x7fffffffu, 0x80000000u, 0x40000005u, 0x12345678u}) {
      int32_t got = static_cast<int32_t>(value);
      SITEMAP_renumber(&map, n, &got);
      EXPECT_EQ(static_cast<uint32_t>(got), value) << "n " << n;
    }
    SITEMAP_map empty;
    int32_t got = 0x5a5a5a5a;
    SITEMAP_renumber(&empty, n, &got);
    EXPECT_EQ(got, 0x5a5a5a5a);
    CALLOC_reset_to_start();
  }
}

TEST_F(SiteMapModel, RandomMapsAndNumbers) {
  std::mt19937 random(20261221);
  for (int round = 0; round < 400; ++round) {
    int n = 1 + static_cast<int>(random() % 30);
    int32_t top = (int32_t{1} << n) - 1;
    std::uniform_int_distribution<int32_t> any_site(0, top);
    std::vector<ModelSite> model;
    int entries = 1 + static_cast<int>(random() % 12);
    for (int e = 0; e < entries; ++e) {
      // Dump sites within the width, sometimes none; project sites within it.
      int32_t dump = random() % 8 == 0 ? -1 : any_site(random);
      model.push_back({any_site(random), dump});
    }
    SITEMAP_map map = map_of(model);
    for (int k = 0; k < 200; ++k) {
      uint32_t value = static_cast<uint32_t>(random());
      // Half the numbers carry a site the map knows.
      if (k % 2 == 0) {
        const ModelSite& s = model[random() % model.size()];
        if (s.dump >= 0) value = model_compose(n, s.dump, value, (value & 0x80000000u) != 0);
      }
      expect_same(map, model, n, value);
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(SITEMAP_bit_count(&map), model_bit_count(model)) << "round " << round;
    CALLOC_reset_to_start();
  }
}

TEST_F(SiteMapModel, BitCountOverStructuredMaps) {
  struct Case {
    std::vector<ModelSite> sites;
  };
  std::vector<Case> cases = {
      {{}},
      {{{0, 0}}},
      {{{0, 0}, {1, 1}}},
      {{{0, 0}, {1, -1}, {-1, 1}}},  // the dump lacks a project site: n = 2
      {{{-1, 0}}},                   // a project without sites
      {{{-1, 0}, {-1, 1}, {-1, 2}}},
      {{{-1, 0}, {-1, 1}, {-1, 2}, {-1, 3}, {-1, 4}}},
      {{{3, -1}, {-1, 0}}},  // 3 + 1 = 4: three digits
      {{{0, 1073741823}}},   // the highest dump number that fits: 30
      {{{1073741823, 0}}},
      {{{1073741822, 0}, {-1, 1}}},
  };
  for (int32_t power = 1; power < (int32_t{1} << 30); power <<= 1) {
    cases.push_back({{{power, 0}}});
    cases.push_back({{{power - 1, 0}}});
    cases.push_back({{{0, 0}, {-1, power}}});
  }
  for (const Case& c : cases) {
    SITEMAP_map map = map_of(c.sites);
    std::string shown;
    for (const ModelSite& s : c.sites)
      shown += "(" + std::to_string(s.project) + "," + std::to_string(s.dump) + ")";
    EXPECT_EQ(SITEMAP_bit_count(&map), model_bit_count(c.sites)) << shown;
    CALLOC_reset_to_start();
  }
}

}  // namespace
