#include "base/DayNumbers.h"

QDate zeroDate()
{
    // Asked for at every date of a large file: made once.
    static const QDate zero(1899, 12, 30);
    return zero;
}

int dayNumber(const QDate &date)
{
    return date.isValid() ? int(zeroDate().daysTo(date)) : 0;
}

bool isGivenDate(const QDate &date)
{
    return date.isValid() && date > zeroDate();
}
