// Language: the text resource library. Its string table, dialogs, menus and
// accelerator tables join the process's resource chain when it is loaded, so
// that a string load by id anywhere in the process finds them. Around the
// table it offers message boxes by string id, string lookup, the unit, number
// and score formatting of the game, and the translation of course texts.
//
// Texts are the system's narrow text (Windows-1252). A string class argument
// is a std::string that the function writes or appends to.
#pragma once
#include <string>

#define LANGUAGE_API __attribute__((visibility("default")))

// ---- Module, strings and message boxes ---------------------------------

// The module's own instance handle (its loader handle).
LANGUAGE_API void* GetTxtInstance();
// Sets the owner window of every later message box (null: none).
LANGUAGE_API void SetMBWindow(void* owner);

// Message boxes: text and caption by string id (a missing id gives an empty
// text) or as text; the type is the platform's box type (buttons, icon,
// modality). Returns the box's answer (IDOK, IDCANCEL, IDRETRY, ...).
LANGUAGE_API int MB(unsigned textId, unsigned captionId, unsigned long type);
LANGUAGE_API int MB(const char* text, unsigned captionId, unsigned long type);
LANGUAGE_API int MB(unsigned textId, const char* caption, unsigned long type);
LANGUAGE_API int MB(const char* text, const char* caption, unsigned long type);

// out = string id, or "?" when the id is missing; returns out's text.
LANGUAGE_API const char* GetString(unsigned id, std::string& out);
// Appends string id (or "?") to out; returns out's new length.
LANGUAGE_API int CatString(unsigned id, std::string& out);
// An OK box with name, a line break and the legal notice line.
LANGUAGE_API void ShowAboutBox(const char* name);
// Whether this build has large buttons (string 23151 starts with '1').
LANGUAGE_API bool HasLargeButtons();

// ---- Units and formatting ------------------------------------------------
// Distances are inches, speeds miles per hour. The Print functions write out
// and return its new length; the Convert and Get functions return out's text.

// Metric units for this user: the "Metric" value under the user's Interface
// key, else the locale's measurement system (then stored as that value).
LANGUAGE_API bool InMetric();
LANGUAGE_API bool SetMetric(bool metric);

LANGUAGE_API float StandardizeDistance(float inches, bool metric);
LANGUAGE_API const char* ConvertDistance(std::string& out, float inches, bool metric, bool keepSign);
LANGUAGE_API const char* ConvertSpeed(std::string& out, float mph, bool metric);
LANGUAGE_API const char* GetUnits(std::string& out, float inches, bool metric);
LANGUAGE_API const char* GetLongUnits(std::string& out, float inches, bool metric);

LANGUAGE_API int PrintDistance(std::string& out, float inches, bool keepSign);
LANGUAGE_API int PrintShortDistance(std::string& out, float inches, bool keepSign);
LANGUAGE_API int PrintLongDistance(std::string& out, float inches, bool keepSign);
LANGUAGE_API int PrintSpeed(std::string& out, float mph);

// `format` takes one floating-point value ("%.1f") or none; a format with
// any other conversion gives an empty text.
LANGUAGE_API int PrintFloat(std::string& out, const char* format, float value);
LANGUAGE_API int PrintMoney(std::string& out, float value);
LANGUAGE_API int PrintAmericanMoney(std::string& out, unsigned value);
LANGUAGE_API int ConvertMoneyToInt(std::string text);
LANGUAGE_API int PrintDate(std::string& out, int day, int month, int year);

LANGUAGE_API int PrintNumber(std::string& out, int value);
LANGUAGE_API int PrintPositiveNumber(std::string& out, int value);
LANGUAGE_API int PrintHandicap(std::string& out, int value, bool dashForInvalid);

LANGUAGE_API int PrintStrokeScore(std::string& out, int score);
LANGUAGE_API int PrintStablefordScore(std::string& out, int score);
LANGUAGE_API int PrintMatchScore(std::string& out, int score);
LANGUAGE_API int PrintSkinsScore(std::string& out, int skins);
LANGUAGE_API int PrintPracticeScore(std::string& out, int score);
LANGUAGE_API int PrintSideBetAmount(std::string& out, int amount);
LANGUAGE_API int PrintHoleNumber(std::string& out, int hole, int first, int finished);
LANGUAGE_API int PrintMatchFinalScore(std::string& out, const char* name, int a, int b);
LANGUAGE_API int PrintSideBet(std::string& out, const char* name, unsigned labelId, int amount);

// ---- Course text translation ------------------------------------------------

// The translation of a course text from section "CourseText" of the
// translation file (string 23150, in the install folder), the text itself
// when there is none, "" for a null or empty text. A translation lives in
// one shared buffer that the next call overwrites: copy it before calling
// again. Not reentrant.
LANGUAGE_API const char* TranslateCourseString(const char* text);
