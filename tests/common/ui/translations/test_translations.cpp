/*
 * Checks that the Chinese Qt translations install and that a message box's four standard buttons
 * then carry Chinese texts, each of which must contain the expected word.
 */
#include "common/ui/Translations.h"

#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(Translations, StandardButtonsReadInChinese)
{
    ASSERT_TRUE(zendrik::InstallChineseTranslations()) << "qt6-translations-l10n missing";
    QMessageBox box;
    box.setStandardButtons(
        QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    const struct {
        QMessageBox::StandardButton button;
        const char *text;
    } cases[] = { { QMessageBox::Ok, "确定" }, { QMessageBox::Cancel, "取消" },
        { QMessageBox::Yes, "是" }, { QMessageBox::No, "否" } };
    for (const auto &c : cases)
        EXPECT_TRUE(box.button(c.button)->text().contains(QString::fromUtf8(c.text)))
            << box.button(c.button)->text().toStdString();
}
