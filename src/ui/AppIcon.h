// The program's icon, drawn in code so the windows need no image files.
#pragma once

#include <QIcon>

namespace tavr {

QIcon AppIcon();

}  // namespace tavr
