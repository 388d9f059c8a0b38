#pragma once

#include <QDate>

// Day numbers count days from 30 December 1899 (day 0).
QDate zeroDate();
int dayNumber(const QDate &date);
// A date later than the zero date: the program's test for "a date was given".
bool isGivenDate(const QDate &date);
