#pragma once
// The lines a message box shows its text in: the text's own lines, a line
// too wide for a box broken into lines of about equal width, so a box never
// leaves a lone character (the "。" of a sentence) on a line of its own.
#include <QFontMetrics>
#include <QString>
#include <QStringList>

namespace tuvo::setup {

// `text` in lines of at most `maxWidth` pixels at `metrics` where the text
// allows it. A break never splits a run of Latin letters, digits and signs
// (a word, an address), never puts closing punctuation or a small kana at a
// line's start nor an opening bracket at its end; a line's edge blanks go.
QStringList MessageLines(const QString& text, const QFontMetrics& metrics, int maxWidth);

}  // namespace tuvo::setup
