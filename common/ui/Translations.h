#pragma once

namespace zendrik
{

// Loads Qt's own Chinese texts into the running application, so that standard buttons and
// dialogs read 确定/取消/是/否. False when the translation files are not installed; the
// program then runs with Qt's English texts.
bool InstallChineseTranslations();

} // namespace zendrik
