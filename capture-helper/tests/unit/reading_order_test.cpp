// Reading order, rows, CJK spacing and the cutting of recognised lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ocr/cjk_spacing.h"
#include "ocr/line_segments.h"
#include "ocr/reading_order.h"

namespace {

using ocr::Line;

// A line with vertical centre `c` and height `h`.
Line at(std::string text, double x, double c, double h) { return {std::move(text), x, c - h / 2, 0.1, h}; }

std::vector<std::string> texts(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

TEST(ReadingOrder, RowThresholdUsesHalfTheSmallerHeight) {
  struct Case {
    double h1, c1, h2, c2;
    bool one_row;
  } cases[] = {
      {0.25, 0.625, 0.25, 0.725, true},    // 0.1 < 0.125
      {0.25, 0.625, 0.25, 0.75, false},    // 0.125 is not below 0.125
      {0.125, 0.5, 0.375, 0.53125, true},  // 0.03125 < 0.0625
      {0.125, 0.5, 0.375, 0.5625, false},  // 0.0625 is not below 0.0625
  };
  for (const auto& c : cases) {
    // The right-hand line comes first from the engine and is lower.
    std::vector<Line> lines = {at("right", 0.6, c.c2, c.h2), at("left", 0.1, c.c1, c.h1)};
    ocr::sort_reading_order(lines);
    EXPECT_EQ(texts(lines), (std::vector<std::string>{"left", "right"}));
    EXPECT_EQ(ocr::assemble_text(lines), c.one_row ? "left  right" : "left\nright") << c.c1 << " " << c.c2;
  }
}

TEST(ReadingOrder, SortsTopToBottomThenLeftToRightAndKeepsTies) {
  std::vector<Line> lines = {at("b2", 0.5, 0.52, 0.1), at("c", 0.1, 0.9, 0.1), at("a", 0.3, 0.1, 0.1),
                             at("b1", 0.1, 0.5, 0.1), at("b3", 0.5, 0.51, 0.1)};
  ocr::sort_reading_order(lines);
  // b2 and b3 share x and row: they keep the engine's order.
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"a", "b1", "b2", "b3", "c"}));
  EXPECT_EQ(ocr::assemble_text(lines), "a\nb1  b2  b3\nc");
  EXPECT_EQ(ocr::assemble_text({}), "");
}

TEST(ReadingOrder, DriftingCentresChainIntoOneRow) {
  // Each line is in the row of the one before, the first and last are not.
  std::vector<Line> lines;
  for (int i = 0; i < 5; ++i) lines.push_back(at("w" + std::to_string(i), 0.1 * i, 0.5 + 0.04 * i, 0.1));
  ocr::sort_reading_order(lines);
  EXPECT_EQ(ocr::assemble_text(lines), "w0  w1  w2  w3  w4");
}

TEST(ReadingOrder, ComparisonThatIsNoStrictWeakOrderStillSortsSafely) {
  // Random lines make intransitive triples; the sort must end, keep every
  // line and agree with itself.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(0, 1), height(0.01, 0.2);
  for (int round = 0; round < 50; ++round) {
    std::vector<Line> lines;
    for (int i = 0; i < 200; ++i) lines.push_back(at(std::to_string(i), pos(rng), pos(rng), height(rng)));
    auto sorted = lines;
    ocr::sort_reading_order(sorted);
    auto again = lines;
    ocr::sort_reading_order(again);
    auto a = texts(lines), b = texts(sorted);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    EXPECT_EQ(texts(again), texts(sorted));
  }
}

TEST(ReadingOrder, AgreesWithAnOrdinarySortWhenRowsAreClearlyApart) {
  std::mt19937 rng(11);
  std::vector<Line> lines;
  for (int i = 0; i < 100; ++i) lines.push_back(at(std::to_string(i), (i * 37 % 100) / 100.0, (i * 53 % 100) / 100.0, 0.005));
  auto expected = lines;
  std::stable_sort(expected.begin(), expected.end(), [](const Line& a, const Line& b) { return a.center() < b.center(); });
  std::shuffle(lines.begin(), lines.end(), rng);
  ocr::sort_reading_order(lines);
  EXPECT_EQ(texts(lines), texts(expected));
}

TEST(CjkSpacing, RemovesSpacesOnlyBetweenTwoCjkCharacters) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"设 置", "设置"},
      {"保 存 截 图 ， 完 成 。", "保存截图，完成。"},
      {"Ombrel 设 置", "Ombrel 设置"},
      {"录 制 Record 屏 幕", "录制 Record 屏幕"},
      {"hello world", "hello world"},
      {"中   文", "中文"},
      {" 前后 ", " 前后 "},
      {"カ タ カ ナ", "カタカナ"},
      {"第 1 行", "第 1 行"},
  };
  for (const auto& c : cases) EXPECT_EQ(ocr::remove_cjk_spaces(c.in), c.out) << c.in;
}

TEST(LineSegments, CutsAtWideGapsAndJoinsWords) {
  // Words of a line 20 px high; the gap before "Settings" is 300 px.
  std::vector<ocr::Word> words = {{"文 件", 10, 10, 50, 30},
                                  {"编 辑", 60, 10, 100, 30},
                                  {"Settings", 400, 8, 480, 32},
                                  {"Now", 490, 10, 530, 30}};
  auto lines = ocr::split_line(words, 1000, 100);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "文件编辑");
  EXPECT_DOUBLE_EQ(lines[0].x, 0.01);
  EXPECT_DOUBLE_EQ(lines[0].y, 0.1);
  EXPECT_DOUBLE_EQ(lines[0].w, 0.09);
  EXPECT_DOUBLE_EQ(lines[0].h, 0.2);
  EXPECT_EQ(lines[1].text, "Settings Now");
  EXPECT_DOUBLE_EQ(lines[1].x, 0.4);
  EXPECT_DOUBLE_EQ(lines[1].h, 0.24);
  EXPECT_TRUE(ocr::split_line({}, 100, 100).empty());
}

}  // namespace
