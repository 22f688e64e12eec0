#include "ui/Mnemonics.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <algorithm>

namespace kp {
namespace {

constexpr char kLetterProperty[] = "kpMnemonicLetter";

// The letter after the marker, lower case; a null character without one.
QChar MnemonicLetter(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text.at(i + 1).toLower();
    }
    return {};
}

QString MarkAt(const QString& text, qsizetype at)
{
    QString marked = text;
    marked.insert(at, QLatin1Char('&'));
    return marked;
}

} // namespace

bool HasMnemonic(const QString& text)
{
    return !MnemonicLetter(text).isNull();
}

QString WithMnemonic(const QString& text, QString* taken)
{
    if (HasMnemonic(text)) {
        taken->append(MnemonicLetter(text));
        return text;
    }
    const auto usable = [&](qsizetype i) {
        const QChar c = text.at(i);
        return c.isLetterOrNumber() && c != QLatin1Char('&') && !taken->contains(c.toLower());
    };
    // First letters of words, then any letter.
    for (int pass = 0; pass < 2; ++pass) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool wordStart = i == 0 || !text.at(i - 1).isLetterOrNumber();
            if ((pass == 1 || wordStart) && usable(i)) {
                taken->append(text.at(i).toLower());
                return MarkAt(text, i);
            }
        }
    }
    return text;
}

void GiveMnemonics(QWidget* page)
{
    QString taken;
    QList<QAbstractButton*> buttons;
    QList<QLabel*> labels;
    // Letters a text brings count first, so that none is given twice.
    for (QObject* child : page->findChildren<QObject*>()) {
        // A line edit's clear button has a name, not a key of its own.
        auto* button = qobject_cast<QAbstractButton*>(child);
        if (button && !button->text().isEmpty() && !qobject_cast<QLineEdit*>(button->parent())) {
            buttons.append(button);
            if (HasMnemonic(button->text()))
                taken.append(MnemonicLetter(button->text()));
        } else if (auto* label = qobject_cast<QLabel*>(child); label && label->buddy()) {
            labels.append(label);
            if (HasMnemonic(label->text()))
                taken.append(MnemonicLetter(label->text()));
        }
    }
    // The texts still without one, in the order they were made.
    struct Item {
        QObject* object;
        QString text;
    };
    QList<Item> open;
    for (QObject* child : page->findChildren<QObject*>()) {
        if (auto* button = qobject_cast<QAbstractButton*>(child); button && buttons.contains(button)) {
            if (!HasMnemonic(button->text()))
                open.append({button, button->text()});
        } else if (auto* label = qobject_cast<QLabel*>(child); label && labels.contains(label)) {
            if (!HasMnemonic(label->text()))
                open.append({label, label->text()});
        }
    }
    // First letters of words first, for every text; then, for the rest, any
    // letter, the texts with the fewest free letters first, so that a short
    // text is not left without a key by a long one.
    const auto freeLetters = [&taken](const QString& text) {
        int count = 0;
        for (const QChar c : text)
            count += c.isLetterOrNumber() && !taken.contains(c.toLower());
        return count;
    };
    QList<Item*> rest;
    for (Item& item : open) {
        const qsizetype at = [&] {
            for (qsizetype i = 0; i < item.text.size(); ++i) {
                const QChar c = item.text.at(i);
                if ((i == 0 || !item.text.at(i - 1).isLetterOrNumber()) && c.isLetterOrNumber() &&
                    !taken.contains(c.toLower()))
                    return i;
            }
            return qsizetype(-1);
        }();
        if (at >= 0) {
            taken.append(item.text.at(at).toLower());
            item.text = MarkAt(item.text, at);
        } else {
            rest.append(&item);
        }
    }
    std::stable_sort(rest.begin(), rest.end(),
                     [&](const Item* a, const Item* b) { return freeLetters(a->text) < freeLetters(b->text); });
    for (Item* item : rest)
        item->text = WithMnemonic(item->text, &taken);
    for (const Item& item : open) {
        if (auto* button = qobject_cast<QAbstractButton*>(item.object))
            button->setText(item.text);
        else
            static_cast<QLabel*>(item.object)->setText(item.text);
    }
    for (QAbstractButton* button : buttons)
        button->setProperty(kLetterProperty, QString(MnemonicLetter(button->text())));
}

void SetTextKeepingMnemonic(QAbstractButton* button, const QString& text)
{
    const QString letter = button->property(kLetterProperty).toString();
    if (HasMnemonic(text) || letter.isEmpty()) {
        button->setText(text);
        return;
    }
    const qsizetype at = text.indexOf(letter, 0, Qt::CaseInsensitive);
    button->setText(at >= 0 ? MarkAt(text, at) : text);
}

} // namespace kp
