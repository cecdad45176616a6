// SPDX-License-Identifier: Apache-2.0
#include "toolkit/guard.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <stdexcept>

#include "common/errors.h"
#include "support/qt_app.h"

namespace toolkit {
namespace {

TEST(GuardTest, ShowsTheMessageOfWhateverEndsAHandler) {
  test_support::ScriptedDialogs dialogs;
  bool after = false;
  runGuarded(dialogs, [] { throw snr::IoError::fromCode(2); });
  runGuarded(dialogs, [] { throw snr::ConvertError("x"); });
  runGuarded(dialogs, [] { throw 42; });
  runGuarded(dialogs, [&] { after = true; });
  ASSERT_EQ(dialogs.errors.size(), 3u);
  EXPECT_EQ(dialogs.errors[0], QStringLiteral("ファイルが見つかりません"));
  EXPECT_EQ(dialogs.errors[1], QStringLiteral("'x' は浮動小数点数ではありません"));
  EXPECT_TRUE(after);
}

TEST(GuardTest, AnErrorInAHandlerSetOffByAnotherEndsOnlyThatHandler) {
  // Setting a field's text runs its change handler at once; an error there is
  // reported and the handler that set the text goes on.
  test_support::qtApp();
  test_support::ScriptedDialogs dialogs;
  QLineEdit field;
  int changes = 0;
  QObject::connect(&field, &QLineEdit::textChanged, [&] {
    runGuarded(dialogs, [&] {
      ++changes;
      throw snr::FloatError(snr::FloatError::Kind::Overflow);
    });
  });
  std::vector<int> steps;
  runGuarded(dialogs, [&] {
    steps.push_back(1);
    field.setText(QStringLiteral("5"));
    steps.push_back(2);
    field.setText(QStringLiteral("5"));  // the same text runs nothing
    steps.push_back(3);
  });
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(dialogs.errors, std::vector<QString>{QStringLiteral("浮動小数点数のオーバーフロー")});
}

}  // namespace
}  // namespace toolkit
