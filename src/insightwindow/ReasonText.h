#pragma once
// The Chinese texts of a verdict's reason in the IP table: a short one for the 原因 cell (and the
// CSV export) and the whole detail for its tooltip, both made from the reason's code and facts,
// as the command line's English text is. Host names, addresses and DNS errors come from a log or
// a DNS answer: they are shown as text, never as markup or control characters.

#include <QString>

#include "Verifier.h"

namespace kestrova::insight {

// "正反解析一致", "反向解析无此名称", "主机名不属于百度搜索（x.example.net）", ...
QString ReasonCell(const VerifyResult& result);

// The detail as plain text (lines joined by '\n'): the names, addresses and DNS error.
QString ReasonDetail(const VerifyResult& result);

// The detail as a tooltip: rich text in which every character of the detail is literal.
QString ReasonTooltip(const VerifyResult& result);

// `text` with control characters and bidirectional overrides written as \xNN or \uNNNN.
QString Literal(const QString& text);

}  // namespace kestrova::insight
