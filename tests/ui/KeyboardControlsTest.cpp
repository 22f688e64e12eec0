// The small controls and helpers that serve the keyboard and small screens:
// mnemonics, spoken texts, the day field's reading of typed days and the
// wrapping bar.
#include "ui/Accessibility.h"
#include "ui/DayField.h"
#include "ui/DragFiles.h"
#include "ui/FlowLayout.h"
#include "ui/Mnemonics.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(Mnemonics, EachPageLetterOnceFirstLettersOfWordsFirst)
{
    const struct {
        QString taken;
        QString text;
        QString expected;
    } cases[] = {
        {"", "Import", "&Import"},
        {"i", "Copy Calls", "&Copy Calls"},
        {"c", "Call Location", "Call &Location"}, // C is taken: the next word's first letter
        {"cl", "Call", "C&all"},                  // then any letter
        {"", "&Own", "&Own"},                     // a branding text's own mnemonic stays
        {"", "Tom && Jerry", "&Tom && Jerry"},    // "&&" is a plain ampersand
        {"abc", "cab", "cab"},                    // every letter taken: none
        {"", "Update\nFirmware", "&Update\nFirmware"},
    };
    for (const auto& c : cases) {
        QString taken = c.taken;
        EXPECT_EQ(kp::WithMnemonic(c.text, &taken), c.expected) << qPrintable(c.text);
    }
}

TEST(Mnemonics, APageGetsDistinctLettersAndKeepsThemAcrossTextChanges)
{
    QWidget page;
    auto* import = new QPushButton(QStringLiteral("Import"), &page);
    auto* own = new QPushButton(QStringLiteral("&Copy"), &page);
    auto* copy = new QPushButton(QStringLiteral("Copy Calls"), &page);
    auto* check = new QCheckBox(QStringLiteral("Important Only"), &page);
    auto* label = new QLabel(QStringLiteral("Call Location"), &page);
    auto* field = new QLineEdit(&page);
    label->setBuddy(field);
    auto* plain = new QLabel(QStringLiteral("No buddy"), &page);
    kp::GiveMnemonics(&page);

    EXPECT_EQ(import->text(), QStringLiteral("&Import"));
    EXPECT_EQ(own->text(), QStringLiteral("&Copy"));
    // First letters of words for every text first: Only's O goes before a
    // letter inside Copy is looked for (C is the branded button's).
    EXPECT_EQ(check->text(), QStringLiteral("Important &Only"));
    EXPECT_EQ(copy->text(), QStringLiteral("Co&py Calls"));
    EXPECT_EQ(label->text(), QStringLiteral("Call &Location"));
    EXPECT_EQ(plain->text(), QStringLiteral("No buddy"));

    // Texts added later get the letters still free.
    auto* play = new QPushButton(QStringLiteral("Play"), &page);
    auto* del = new QPushButton(QStringLiteral("Del"), &page);
    kp::GiveMnemonics(&page);
    EXPECT_TRUE(kp::HasMnemonic(play->text())) << qPrintable(play->text());
    EXPECT_TRUE(kp::HasMnemonic(del->text())) << qPrintable(del->text());
    EXPECT_EQ(play->text(), QStringLiteral("Pl&ay"));
    kp::SetTextKeepingMnemonic(play, QStringLiteral("Pause"));
    EXPECT_EQ(play->text(), QStringLiteral("P&ause"));

    EXPECT_EQ(kp::SpokenText(QStringLiteral("&Update\r\nFirmware")), QStringLiteral("Update Firmware"));
    EXPECT_EQ(kp::SpokenText(QStringLiteral("Tom && Jerry")), QStringLiteral("Tom & Jerry"));
}

TEST(DragFiles, NamesAreMadeFreeAsCopyCallsMakesThem)
{
    QStringList taken;
    EXPECT_EQ(kp::FreeName(QStringLiteral("rec001.wav"), &taken), QStringLiteral("rec001.wav"));
    EXPECT_EQ(kp::FreeName(QStringLiteral("REC001.WAV"), &taken), QStringLiteral("REC001 (2).WAV"));
    EXPECT_EQ(kp::FreeName(QStringLiteral("rec001.wav"), &taken), QStringLiteral("rec001 (3).wav"));
    EXPECT_EQ(kp::FreeName(QStringLiteral("memo"), &taken), QStringLiteral("memo"));
    EXPECT_EQ(kp::FreeName(QStringLiteral("memo"), &taken), QStringLiteral("memo (2)"));

    // Files of one name from two folders: the first where it lies, the
    // second copied under a free name; a missing one is left out.
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("a")));
    QDir().mkpath(dir.filePath(QStringLiteral("b")));
    for (const char* name : {"a/rec001.wav", "b/rec001.wav"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    std::unique_ptr<QMimeData> data(kp::MakeFilesMimeData({
        {dir.filePath(QStringLiteral("a/rec001.wav")), QStringLiteral("rec001.wav")},
        {dir.filePath(QStringLiteral("b/rec001.wav")), QStringLiteral("rec001.wav")},
        {dir.filePath(QStringLiteral("gone.wav")), QStringLiteral("gone.wav")},
    }));
    ASSERT_NE(data, nullptr);
    const QList<QUrl> urls = data->urls();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0].toLocalFile(), dir.filePath(QStringLiteral("a/rec001.wav")));
    EXPECT_EQ(QFileInfo(urls[1].toLocalFile()).fileName(), QStringLiteral("rec001 (2).wav"));
    QFile second(urls[1].toLocalFile());
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), QByteArray("b/rec001.wav"));
    EXPECT_EQ(kp::MakeFilesMimeData({{dir.filePath(QStringLiteral("gone.wav")), QStringLiteral("gone.wav")}}), nullptr);
}

TEST(DayField, ReadsDaysAsTypedAndKeepsTheDayInForceMeanwhile)
{
    const struct {
        QString text;
        QDate day;
    } cases[] = {
        {"2024/06/01", QDate(2024, 6, 1)},
        {"2024-6-1", QDate(2024, 6, 1)},
        {"20240601", QDate(2024, 6, 1)},
        {" 2024 / 06 / 01 ", QDate(2024, 6, 1)},
        {"2024/02/30", QDate()},
        {"2024/06", QDate()},
        {"01/06/2024", QDate()},
        {"", QDate()},
        {"2024/6-1", QDate()},
        {"2024/13", QDate()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kp::DayField::ParseDay(c.text), c.day) << qPrintable(c.text);

    kp::DayField field;
    QSignalSpy changed(&field, &kp::DayField::dateChanged);
    field.SetDate(QDate(2024, 6, 1));
    EXPECT_EQ(field.Edit()->text(), QStringLiteral("2024/06/01"));
    ASSERT_EQ(changed.count(), 1);

    // On its way to another day, the text names none: the day stays.
    field.Edit()->setText(QStringLiteral("2025/0"));
    EXPECT_EQ(field.Date(), QDate(2024, 6, 1));
    EXPECT_EQ(changed.count(), 1);
    field.Edit()->setText(QStringLiteral("2025/07/14"));
    EXPECT_EQ(field.Date(), QDate(2025, 7, 14));
    EXPECT_EQ(changed.count(), 2);
    // Left half typed: the field shows the day in force again.
    field.Edit()->setText(QStringLiteral("2025/13"));
    emit field.Edit()->editingFinished();
    EXPECT_EQ(field.Edit()->text(), QStringLiteral("2025/07/14"));
    // Empty is no day ("Any day", the placeholder).
    field.Edit()->clear();
    EXPECT_FALSE(field.Date().isValid());
    EXPECT_EQ(field.Edit()->placeholderText(), QStringLiteral("Any day"));
    EXPECT_EQ(changed.count(), 3);
}

TEST(FlowLayout, WrapsRatherThanSqueezesAndGivesTheSpareToGrowingControls)
{
    QWidget bar;
    auto* flow = new kp::FlowLayout(&bar);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setSpacing(4);
    auto* grows = new QLineEdit(&bar);
    grows->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    grows->setMinimumWidth(80);
    flow->addWidget(grows);
    QList<QWidget*> boxes;
    for (int i = 0; i < 4; ++i) {
        auto* box = new QLabel(&bar);
        box->setFixedSize(100, 20);
        flow->addWidget(box);
        boxes << box;
    }

    // Wide: one row, the spare to the field.
    flow->setGeometry(QRect(0, 0, 1000, flow->heightForWidth(1000)));
    EXPECT_EQ(flow->heightForWidth(1000), qMax(20, grows->sizeHint().height()));
    EXPECT_EQ(boxes.last()->geometry().right(), 999);
    // Narrow: more rows, nothing overlaps, nothing beyond the width.
    const int narrow = 230;
    flow->setGeometry(QRect(0, 0, narrow, flow->heightForWidth(narrow)));
    EXPECT_GT(flow->heightForWidth(narrow), 2 * 20);
    QList<QWidget*> all = boxes;
    all << grows;
    for (QWidget* a : all) {
        EXPECT_LE(a->geometry().right(), narrow - 1);
        for (QWidget* b : all) {
            if (a != b) {
                EXPECT_FALSE(a->geometry().intersects(b->geometry()));
            }
        }
    }
}

} // namespace
