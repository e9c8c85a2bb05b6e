// SPDX-License-Identifier: GPL-3.0-or-later
#include "Logger.h"

// Placeholder: the file logs are built with the application frame.
Logger::Logger(const QString &p, int minimum) : path(p), minimumLevel(minimum) {}
Logger::~Logger() = default;
void Logger::write(int, const QString &) {}
void Logger::setTextView(QPlainTextEdit *v) { view = v; }
bool Logger::loadToView() { return false; }
void Logger::messageHandler(QtMsgType, const QMessageLogContext &, const QString &) {}
void Logger::open() {}
