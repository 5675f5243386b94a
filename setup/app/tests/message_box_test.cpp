// The setup's message boxes: the dialogs' font, lines broken evenly and
// never leaving one character alone, the box as wide as its text; over
// every message of the installed text table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <fstream>
#include <sstream>

#include "platform/desktop/font.h"
#include "platform/desktop/tests/desktop_test_support.h"
#include "setup/app/message_lines.h"
#include "setup/app/setup_message_box.h"
#include "setup/core/profile_file.h"

namespace tuvo::setup {
namespace {

// The metrics come from a default desk::Font, the font the box test below also expects on label
// and button. Qt needs a running QApplication before fonts can be measured.
QFontMetrics DialogMetrics() { return QFontMetrics(desk::ToQFont(desk::Font{})); }

// Characters of a line but its blanks.
int Characters(const QString& line) {
  int n = 0;
  // A character outside the basic plane takes two QChars; skipping its low surrogate counts the
  // pair once. "a b" gives 2.
  for (QChar c : line) n += c.isSpace() || c.isLowSurrogate() ? 0 : 1;
  return n;
}

TEST(MessageLinesTest, BreaksEvenlyWithoutLoneCharactersOrSplitWords) {
  const QFontMetrics metrics = DialogMetrics();
  // Widths are multiples of one kanji's advance, so the cases do not depend on a pixel size. The
  // second case has 18 full-width characters against a limit of 17 and so needs two lines.
  const int kanji = metrics.horizontalAdvance(QStringLiteral("設"));
  const struct {
    const char* text;
    int maxCharacters;  // the width allowed, in Japanese characters
    int lines;
  } cases[] = {
      {"パスワードが違います。", 40, 1},
      // One character too wide for a line: two halves, not a line and "。".
      {"設定プログラムは既に起動しています。", 17, 2},
      {"IPアドレスの形式が正しくありません（例: 192.0.2.10）。", 12, 3},
      {"Maral ビューアを終了してから起動してください。", 10, 3},
      {"一行目です。\n二行目です。", 40, 2},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    const QStringList lines = MessageLines(text, metrics, c.maxCharacters * kanji);
    SCOPED_TRACE(lines.join(QStringLiteral(" | ")).toStdString());
    EXPECT_EQ(lines.size(), c.lines);
    QString joined;
    for (const QString& line : lines) {
      // A full stop pushed alone onto the last line would count 1 and fail here.
      EXPECT_GT(Characters(line), 1);
      EXPECT_LE(metrics.horizontalAdvance(line), c.maxCharacters * kanji);
      EXPECT_FALSE(QStringLiteral("。、）").contains(line.front())) << "closing mark begins a line";
      EXPECT_NE(line.back(), QChar(u'（'));
      joined += line;
    }
    // A break may swallow the blank or newline it falls on, so both sides are compared without
    // them; the other characters must survive in order.
    QString whole = text;
    whole.remove(QLatin1Char('\n'));
    EXPECT_EQ(joined.remove(QLatin1Char(' ')), whole.remove(QLatin1Char(' ')));  // nothing lost
    for (const char* word : {"192.0.2.10", "Maral"}) {
      if (!text.contains(QLatin1String(word))) continue;
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                              [&](const QString& l) { return l.contains(QLatin1String(word)); }))
          << word << " split";
    }
  }
}

// The messages the program shows: every text of the installed table that
// a message box takes (errors and questions), with the code the transfer
// failures append.
std::vector<std::pair<std::string, std::string>> Messages() {
  // Read as raw bytes, since ProfileTextToUtf8 does the conversion. A file that cannot be opened
  // leaves too few messages, which the count check in the test below catches.
  std::ifstream in(TUVO_SOURCE_DIR "/setup/sample/MaralSetup.lng", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  TextMap texts;
  ParseProfileSection(ProfileTextToUtf8(bytes.str()), "STRING", texts, 512000);
  std::vector<std::pair<std::string, std::string>> messages;
  for (const auto& [key, text] : texts) {
    if (key.starts_with("RES_ERR_") || key.starts_with("RES_MSG_")) messages.emplace_back(key, text);
  }
  for (const char* key : {"RES_ERR_INPUT_PROP", "RES_ERR_OUTPUT_PROP"}) messages.emplace_back(key, texts[key] + "[127]");
  return messages;
}

TEST(SetupMessageBoxTest, EveryMessageOfTheTableFitsItsBoxWithoutALoneCharacter) {
  const auto messages = Messages();
  // Without this floor an empty or half-read table would pass, as the loop would have little to
  // check.
  ASSERT_GT(messages.size(), 40u);
  const QFont dialogs = desk::ToQFont(desk::Font{});
  for (const auto& [key, text] : messages) {
    SCOPED_TRACE(key);
    SetupMessageBox box(key.starts_with("RES_MSG_") ? SetupMessageBox::Kind::kQuestion
                                                    : SetupMessageBox::Kind::kInformation,
                        QStringLiteral("Maral Setup"), QString::fromStdString(text));
    box.show();
    // Lets Qt deliver the show and layout events, so that the label has its laid-out size when it
    // is measured.
    QApplication::processEvents();
    QLabel* label = box.Text();
    EXPECT_EQ(label->font().family(), dialogs.family());
    EXPECT_EQ(label->font().pixelSize(), dialogs.pixelSize());
    EXPECT_EQ(box.Accept()->font().family(), dialogs.family());
    // With word wrap off, the newlines in the label's text are the only breaks, so splitting the
    // text at them gives the lines as drawn.
    EXPECT_FALSE(label->wordWrap());
    const QFontMetrics metrics(label->font());
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    for (const QString& line : lines) {
      EXPECT_GT(Characters(line), 1) << line.toStdString();
      EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width()) << line.toStdString();
    }
    // Height for the whole block with 2 pixels of slack: three lines at a spacing of 20 need at
    // least 58.
    EXPECT_GE(label->contentsRect().height(), metrics.lineSpacing() * static_cast<int>(lines.size()) - 2);
    EXPECT_LE(box.width(), SetupMessageBox::kMaxLineWidth + 200);  // sized to its text, not stretched
    if (key == "RES_ERR_IO_MODULE" || key == "RES_MSG_DELUNIT") {
      desk::test::SaveScreenshot(box.grab().toImage(), "maral-setup-message-" + key);
    }
  }
}

TEST(SetupMessageBoxTest, YesAcceptsNoAndEscapeRefuse) {
  enum class Answer { kYes, kNo, kEscape };
  for (const Answer answer : {Answer::kYes, Answer::kNo, Answer::kEscape}) {
    SetupMessageBox box(SetupMessageBox::Kind::kQuestion, QStringLiteral("Maral Setup"),
                        QStringLiteral("削除しますか？"));
    box.SetCaptions(QStringLiteral("はい"), QStringLiteral("いいえ"));
    // ASSERT rather than EXPECT: the button is clicked through this pointer further down, and a
    // null one would crash the run.
    ASSERT_NE(box.Reject(), nullptr);
    EXPECT_EQ(box.Accept()->text(), QStringLiteral("はい"));
    box.show();
    if (answer == Answer::kEscape) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      // sendEvent handles the key before it returns and leaves the event with the caller, so a
      // stack object will do. click() is just as immediate, so result() can be read without
      // running an event loop.
      QApplication::sendEvent(&box, &escape);
    } else {
      (answer == Answer::kYes ? box.Accept() : box.Reject())->click();
    }
    EXPECT_EQ(box.result(), answer == Answer::kYes ? QDialog::Accepted : QDialog::Rejected);
  }
  SetupMessageBox ok(SetupMessageBox::Kind::kInformation, QStringLiteral("Maral Setup"), QStringLiteral("OK"));
  EXPECT_EQ(ok.Reject(), nullptr);
}

}  // namespace
}  // namespace tuvo::setup
