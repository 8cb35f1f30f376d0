// The format table: the registry is made from it in its order, and what lists kinds (the file
// filter, the refusal, the MIME types) names each kind and each extension once.
#include "engine/frontend/format_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/frontend/engine_init.h"
#include "engine/frontend/mv_loader.h"

namespace {

// std::getline yields no empty item for a trailing separator or for empty input, but it does yield
// one between two adjacent separators. The checks below rely on that to catch empty extensions.
std::vector<std::string> Split(const std::string& list, char separator) {
  std::vector<std::string> items;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, separator);) items.push_back(item);
  return items;
}

TEST(FormatTable, TheRegistryHoldsEveryKindInTheTablesOrder) {
  // Only rows with a non-empty Decoder come from the table. They must match the table one to one
  // and in its order.
  MvDecodingInit();
  const auto table = MvFormatTable();
  std::vector<const MvLoader*> records;
  for (const MvLoader& l : MvLoader::List())
    if (!l.Decoder.empty()) records.push_back(&l);
  ASSERT_EQ(records.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].name);
    EXPECT_EQ(records[i]->Name, table[i].name);
    EXPECT_EQ(records[i]->Func, table[i].load);
    EXPECT_EQ(records[i]->Decoder, table[i].decoder);
    // Ext comes from MvFormatExtensions(i), which may add to the row's own list, as the next test
    // shows.
    EXPECT_EQ(records[i]->Ext, MvFormatExtensions(i));
    // The leading ";" requires another entry to come before each row's entry in this filter.
    EXPECT_NE(MusicFileFilter(1, 1).find(std::string(";") + table[i].name + ":" + MvFormatExtensions(i)),
              std::string::npos);
  }
}

TEST(FormatTable, EveryExtensionAndMimeTypeIsListedOnce) {
  std::set<std::string> seen;
  for (size_t i = 0; i < MvFormatTable().size(); ++i) {
    const std::string list = MvFormatExtensions(i);
    EXPECT_FALSE(list.empty()) << MvFormatTable()[i].name;
    for (const std::string& ext : Split(list, ',')) {
      EXPECT_FALSE(ext.empty()) << list;
      // Extensions are bare and lower case: no dot, no space and no capital letter.
      EXPECT_EQ(ext.find_first_of(". ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << ext;
      // insert's second is false on a repeat. That catches an extension listed by two rows or
      // twice by one row.
      EXPECT_TRUE(seen.insert(ext).second) << ext << " listed twice";
    }
    // The row's own extensions stay, whatever its library adds.
    for (const std::string& own : Split(MvFormatTable()[i].extensions, ','))
      EXPECT_NE(("," + list + ",").find("," + own + ","), std::string::npos) << own;
  }
  // An index one past the end answers an empty list.
  EXPECT_EQ(MvFormatExtensions(MvFormatTable().size()), "");

  const std::vector<std::string> types = MvFormatMimeTypes();
  // If the set is as large as the list, no MIME type repeats.
  EXPECT_EQ(std::set<std::string>(types.begin(), types.end()).size(), types.size());
  for (const MvFormatKind& kind : MvFormatTable())
    for (const std::string& type : Split(kind.mimeTypes, ';')) {
      // rfind from position 0 acts as a prefix test.
      EXPECT_EQ(type.rfind("audio/", 0), 0u) << type;
      EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
    }
}

TEST(FormatTable, TheRefusalNamesEveryKindOnce) {
  // The refusal text is built from the nouns joined with "or".
  EXPECT_EQ(MvLoader::NotRecognised(), "not a " + MvFormatNouns("or") + " file");
  const std::string nouns = MvFormatNouns("and");
  for (const MvFormatKind& kind : MvFormatTable()) EXPECT_NE(nouns.find(kind.noun), std::string::npos) << kind.noun;
  // "A, B and C": commas between all but the last two, each noun once.
  const size_t last = nouns.rfind(" and ");
  ASSERT_NE(last, std::string::npos);
  std::vector<std::string> listed = Split(nouns.substr(0, last), ',');
  // This strips the spaces that follow each comma.
  for (std::string& n : listed) n.erase(0, n.find_first_not_of(' '));
  // The five characters skipped are " and "; the rest is the last noun.
  listed.push_back(nouns.substr(last + 5));
  // The set size shows that no noun repeats. The loop then checks that each item is exactly a
  // table noun, so no fragment slips through.
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size()) << nouns;
  for (const std::string& n : listed)
    EXPECT_TRUE(std::any_of(MvFormatTable().begin(), MvFormatTable().end(),
                            [&](const MvFormatKind& k) { return n == k.noun; }))
        << n;
}

}  // namespace
