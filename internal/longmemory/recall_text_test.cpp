// The text rules of recall: the live citation filter, the stored text's citations, memory paths,
// the rollouts behind a line and the scores of the item search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/longmemory/citation.h"
#include "internal/longmemory/memory_paths.h"
#include "internal/longmemory/memory_sources.h"
#include "internal/longmemory/search_text.h"

namespace velmar::longmemory {
namespace {

// Runs tables of literal inputs through the recall text functions and compares the results
// exactly, with SCOPED_TRACE carrying the case into a failure message. citationStreamFilter keeps
// state between calls, so it is fed chunk by chunk and then finished; the other functions take
// their whole input at once. The functions also depend on one another's formats: a block built by
// memoryCitation is fed back to stripCitations, and sourceIDsForLine does not recognise a handbook
// path that validMemoryRelativePath would still have to normalise.
TEST(CitationStreamFilterTest, HidesBlocksCutAnywhereAcrossChunks) {
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::vector<std::string> shown;  // one per chunk
    // What Finish releases after the last chunk: a held "<oai-" that never became a tag comes out
    // here, while the content of an open block is dropped and leaves "".
    std::string finish;
  };
  // In the first case "<oai-mem" is held back because it may still grow into a tag; the second
  // chunk completes it, so "x" is hidden and only " done" appears.
  const std::vector<Case> cases = {
      {"opening tag split",
       {"Answer<oai-mem", "-citation>x</oai-mem-citation> done"},
       {"Answer", " done"},
       ""},
      {"a lone angle bracket is held, then shown", {"a <", "b"}, {"a ", "<b"}, ""},
      {"an unterminated block is never shown", {"text <oai-mem-citation>abc"}, {"text "}, ""},
      {"a partial tag that never completes is shown at the end", {"x <oai-"}, {"x "}, "<oai-"},
      {"closing tag split", {"<oai-mem-citation>ids</oai-mem-", "citation>tail"}, {"", "tail"}, ""},
      {"upper case passes live",
       {"ok <OAI-MEM-CITATION><rollout_ids>r</rollout_ids></OAI-MEM-CITATION>"},
       {"ok <OAI-MEM-CITATION><rollout_ids>r</rollout_ids></OAI-MEM-CITATION>"},
       ""},
      {"two blocks in one chunk",
       {"a<oai-mem-citation>1</oai-mem-citation>b<oai-mem-citation>2</oai-mem-citation>c"},
       {"abc"},
       ""},
      {"held text longer than a tag is released",
       {"<oai-mem-citatioN and more"},
       {"<oai-mem-citatioN and more"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh filter for each case, since held text or an open block would carry over into the
    // next one.
    citationStreamFilter filter;
    std::vector<std::string> shown;
    for (const std::string& chunk : c.chunks) shown.push_back(filter.Push(chunk));
    // Compared chunk by chunk rather than joined, so text released too early or too late fails as
    // well.
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(filter.Finish(), c.finish);
    // Held text is handed out once; a second Finish must not repeat it.
    EXPECT_EQ(filter.Finish(), "");
  }
}

TEST(StripCitationsTest, RemovesBlocksWithRolloutListsInAnyCaseAndCollectsTheirIDs) {
  struct Case {
    std::string name;
    std::string text;
    std::string stored;
    std::vector<std::string> ids;
  };
  // Stricter than the live filter in one way and looser in another: upper-case tags are removed
  // here, but a block without a rollout list stays, tags included. Removing the block from "A
  // <block> B" leaves one space of the two, while "x<block>y" joins to "xy" with none added.
  const std::vector<Case> cases = {
      {"commas, full-width commas and lines",
       "Done.\n\n<oai-mem-citation>\n<citation_entries>\nMEMORY.md:1-3|note=[used long "
       "memory]\n</citation_entries>\n"
       "<rollout_ids>\nrollout-a, rollout-b，rollout-c\n</rollout_ids>\n</oai-mem-citation>",
       "Done.",
       {"rollout-a", "rollout-b", "rollout-c"}},
      {"upper case, tabs and an ideographic space",
       "A <OAI-MEM-CITATION><ROLLOUT_IDS>r1\tr2\u3000r3</ROLLOUT_IDS></OAI-MEM-CITATION> B",
       "A B",
       {"r1", "r2", "r3"}},
      {"two blocks",
       "x<oai-mem-citation><rollout_ids>a</rollout_ids></oai-mem-citation>y"
       "<oai-mem-citation><rollout_ids>b</rollout_ids></oai-mem-citation>",
       "xy",
       {"a", "b"}},
      {"a block without a rollout list stays",
       "kept <oai-mem-citation>no list</oai-mem-citation>",
       "kept <oai-mem-citation>no list</oai-mem-citation>",
       {}},
      {"plain text is only trimmed", "  plain \n", "plain", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StrippedCitations stripped = stripCitations(c.text);
    EXPECT_EQ(stripped.Text, c.stored);
    EXPECT_EQ(stripped.RolloutIDs, c.ids);
    EXPECT_EQ(stripped.Cited, !c.ids.empty());
  }
}

TEST(MemoryCitationTest, NamesThePathTheLinesAndTheRolloutsAndStripsAgain) {
  const std::string block =
      memoryCitation("rollout_summaries/rollout-a.md", 2, 9, {"rollout-a", "rollout-b"});
  EXPECT_EQ(
      block,
      "<oai-mem-citation>\n<citation_entries>\nrollout_summaries/rollout-a.md:2-9|note=[used long memory]\n"
      "</citation_entries>\n<rollout_ids>\nrollout-a\nrollout-b\n</rollout_ids>\n</oai-mem-citation>");
  // Without rollouts no block is made at all; stripCitations would leave one without a rollout
  // list in the stored text.
  EXPECT_EQ(memoryCitation("MEMORY.md", 1, 1, {}), "");
  const StrippedCitations stripped = stripCitations("Answer\n" + block);
  EXPECT_EQ(stripped.Text, "Answer");
  EXPECT_EQ(stripped.RolloutIDs, (std::vector<std::string>{"rollout-a", "rollout-b"}));
}

TEST(MemoryPathTest, NormalisesAllowedPathsAndRefusesTheRest) {
  // Backslashes become slashes, outer spaces go, and a ".." is resolved as long as the path stays
  // inside the root.
  const std::vector<std::pair<std::string, std::string>> accepted = {
      {" skills\\deploy\\SKILL.md ", "skills/deploy/SKILL.md"},
      {"rollout_summaries/../MEMORY.md", "MEMORY.md"},
      {"./MEMORY.md", "MEMORY.md"},
      {"memory_summary.md", "memory_summary.md"},
      {"raw_memories.md", "raw_memories.md"},
      {"rollout_summaries//rollout-a.md", "rollout_summaries/rollout-a.md"},
  };
  for (const auto& [given, normal] : accepted) {
    SCOPED_TRACE(given);
    EXPECT_EQ(validMemoryRelativePath(given), normal);
  }
  // "skills/a/../../../MEMORY.md" climbs three levels from a depth of two and so leaves the root.
  // A bare folder name is refused, as is a dot name at any depth shown, and
  // phase2_workspace_diff.md shows that an .md ending alone is not enough.
  for (std::string refused : {"", ".", "..", "../MEMORY.md", "/MEMORY.md", "C:\\MEMORY.md",
                              ".phase2_base_generation", "skills/.cache/x.md", "phase2_workspace_diff.md",
                              "rollout_summaries", "skills", "skills/a/../../../MEMORY.md", "memory.db"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(validMemoryRelativePath(refused), std::nullopt);
  }
}

TEST(SourceIDsForLineTest, FollowsTheKindOfFile) {
  const std::string handbook =
      "intro cites rollout_summaries/rollout-pre.md\n"                               // 1
      "# Task Group: Deploy\n"                                                       // 2
      "- rollout_summaries/rollout-b.md\n"                                           // 3
      "- rollout_summaries/rollout-a.md and rollout_summaries/rollout-b.md again\n"  // 4
      "# Task Group: Tests\n"                                                        // 5
      "- rollout_summaries/rollout-c.md\n";                                          // 6
  // The IDs are out of order, one is padded inside its quotes and one is repeated, so the expected
  // rollout-y, rollout-z proves trimming, sorting and removal of duplicates.
  const std::string skill =
      "---\nname: deploy\nmemory-source-rollout-ids:\n  - ' rollout-z '\n  - rollout-y\n  - "
      "rollout-y\n---\nbody\n";
  struct Case {
    std::string name;
    std::string path;
    std::string text;
    int64_t line;
    // nullopt means the file yields no source list, while an empty list means a handbook was read
    // and cites nothing there.
    std::optional<std::vector<std::string>> ids;
  };
  using List = std::vector<std::string>;
  const std::vector<Case> cases = {
      {"a rollout summary names itself", "rollout_summaries/rollout-a.md", "x", 1, List{"rollout-a"}},
      {"a line before the first header", "MEMORY.md", handbook, 1, List{"rollout-pre"}},
      {"the header line itself", "MEMORY.md", handbook, 2, List{"rollout-a", "rollout-b"}},
      {"inside a block, whatever the line", "MEMORY.md", handbook, 3, List{"rollout-a", "rollout-b"}},
      {"the last block", "MEMORY.md", handbook, 6, List{"rollout-c"}},
      {"a handbook without references", "MEMORY.md", "# Task Group: x\n", 1, List{}},
      {"a skill's front matter", "skills/deploy/SKILL.md", skill, 8, List{"rollout-y", "rollout-z"}},
      {"a skill file without front matter", "skills/deploy/notes.md", "plain", 1, std::nullopt},
      {"the summary", "memory_summary.md", handbook, 1, std::nullopt},
      {"a handbook path as typed otherwise", "./MEMORY.md", handbook, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sourceIDsForLine(c.path, c.text, c.line), c.ids);
  }
}

TEST(SearchTextTest, ScoresWholeQueriesWordsAndPairs) {
  struct Case {
    std::string query;
    std::string text;
    int64_t score;
  };
  // The totals fit 100 plus the query's length for a whole match, then each matching word or pair
  // by its length in characters. "deploy" gives 100 + 6, 6 for the word and 5 pairs of 2, so 122;
  // "release notes" is not found whole and gets 7 + 5 for the words and 20 for ten pairs.
  const std::vector<Case> cases = {
      {"deploy", "how to deploy safely", 122},
      {"release notes", "notes for the release", 32},
      {"", "anything", 1},
      {"xyz", "nothing here", 0},
      {"missing", "nothing here", 4},  // shares the pairs "in" and "ng"
      {"先写测试", "董事长：先写测试。", 100 + 4 + 4 + 2 * 3},
      {"a+b", "a", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(memoryTextScore(c.query, c.text), c.score);
  }
  // Tokens keep their case, so lowering is a separate step. "Ab" is its own only pair and appears
  // once in the set.
  EXPECT_EQ(searchTokens("Ab,  中文x"), (std::set<std::string>{"Ab", "中文x", "中文", "文x"}));
  EXPECT_EQ(unicodeLower("ÄÖÜ Deploy ΣΑ"), "äöü deploy σα");
}

TEST(SearchTextTest, LowersByTheFullUnicodeMapping) {
  struct Case {
    std::string name;
    std::string text;
    std::string lowered;
  };
  // Lowering can change the byte length: the Kelvin sign shrinks from three bytes to one, and
  // "\xc8\xba" grows from two to three, so offsets in the lowered text do not fit the original.
  // The last case writes B as \x42 because a hex escape would otherwise swallow the letter as
  // another digit.
  const std::vector<Case> cases = {
      {"ASCII", "Deploy SAFELY 42!", "deploy safely 42!"},
      {"Chinese passes as it is", "发布前先跑 CI 测试", "发布前先跑 ci 测试"},
      {"full-width letters", "ＡＢｃ", "ａｂｃ"},
      {"a capital I with a dot becomes two code points", "İstanbul", "i\xcc\x87stanbul"},
      {"the Kelvin sign becomes an ASCII k", "5 \xe2\x84\xaa", "5 k"},
      {"a lowered letter that takes a byte more", "\xc8\xba", "\xe2\xb1\xa5"},
      {"four-byte letters", "\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},
      {"a capital sigma at a word's end is final", "ΟΔΟΣ ΣΑΣ.", "οδος σας."},
      {"a capital sigma alone is not", "Σ", "σ"},
      {"invalid UTF-8 becomes U+FFFD", "A\xff\xc3\x42", "a\xef\xbf\xbd\xef\xbf\xbd\x62"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unicodeLower(c.text), c.lowered);
  }
}

}  // namespace
}  // namespace velmar::longmemory
