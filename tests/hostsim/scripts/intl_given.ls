-- OPTIONS --intl sShortDate=dd.MM.yyyy --intl ITIME=1 --intl sNew=x
set p = new(xtra "Probe")
put mIntl(p, "sShortDate")
put mIntl(p, "iTime")
put mIntl(p, "snew")
put mIntl(p, "sTime")
