#pragma once

#include <QApplication>

/// The application object of every Lumeno program: UTF-8 file names, sharp pictures on dense screens, our font and
/// shared looks, and draggable frameless windows.
class Application : public QApplication
{
public:
    Application(int &argc, char **argv);
};
