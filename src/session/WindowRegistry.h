#pragma once

#include <QString>

#include <functional>

class QWidget;

// The windows the main frame can open, registered when the program starts by the areas that
// make them (company register, workflow, registers, user administration). A menu entry whose
// window is not registered is disabled.
using WindowFactory = std::function<QWidget *()>;

void RegisterWindowFactory(const QString &windowName, WindowFactory factory);
WindowFactory FindWindowFactory(const QString &windowName);
void ClearWindowFactories();
