#include "ui/WindowPlace.h"

#include <QGuiApplication>

namespace tavr {

namespace {

bool OnWayland() {
    // The plugin is "wayland", or a variant of it named after its buffer integration.
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace

bool WindowPlacesKnown() {
    return !OnWayland();
}

bool MinimisedStateKnown() {
    return !OnWayland();
}

}  // namespace tavr
