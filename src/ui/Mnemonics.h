#pragma once
// Alt+letter for every button and labelled field of a page. Texts that
// bring a mnemonic of their own (a branding library's "&Import") keep it;
// the others get the first free letter, preferring the first letters of
// their words, so that the same page never has one letter twice.

#include <QString>

class QAbstractButton;
class QWidget;

namespace kp {

// Gives every button (with text) and every label with a buddy below `page`
// a mnemonic, in the order they were made.
void GiveMnemonics(QWidget* page);

// Sets `button`'s text and keeps the letter its mnemonic had, when the new
// text has it (Play / Pause).
void SetTextKeepingMnemonic(QAbstractButton* button, const QString& text);

// Whether `text` has a mnemonic marker ('&' before anything but '&').
bool HasMnemonic(const QString& text);

// `text` with a mnemonic on the first letter not in `taken` (lower case),
// first letters of words first; `text` as it is when every letter is taken.
QString WithMnemonic(const QString& text, QString* taken);

} // namespace kp
