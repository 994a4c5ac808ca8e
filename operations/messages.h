/*
 * Supplies the fixed texts and the two that take a port number or model name. Longer texts are
 * joined from shorter constants when the program starts, so a constant must stay above those built
 * from it. Line breaks are single carriage returns, which ShownText turns into line feeds for a
 * box or terminal.
 */
#pragma once
// The operations' texts, in the boxes and on the display itself, as they stand.
#include <string>

namespace operations::text {

inline const std::string CR = "\r";

// Also reported when the communication test fails with an exception after the port was opened.
inline std::string OpenFailure(int portNo)
{
    return "Couldn't open COM Port #" + std::to_string(portNo) + CR + "Please check connected COM Port No. with VQ-R.";
}
inline const std::string NoCommunication =
    "Can't communicate with VQ-R." + CR + "Please check the connection and communication parameter of VQ-R.";
inline const std::string NotIdentified =
    "Succeeded in the communication with VQ-R." + CR + "But, can't get information of VQ-R.";
inline std::string Identified(const std::string& model)
{
    return "Succeeded in the communication with " + model + ".";
}
inline const std::string NotFound = "Couldn't find VQ-R." + CR + "Please check the communication parameter of VQ-R";
inline const std::string Failed = "Couldn't execute the functions.";
inline const std::string DisplayInformationRefused = "Couldn't write the Display Information.";
inline const std::string Interrupted = "Interrupted.";
inline const std::string MayStillBeInMode = "VQ-R may still be in a setting mode: switch VQ-R off and on again.";
// Chosen over the plain text when leaving the mode could not be confirmed.
inline const std::string InterruptedInMode = Interrupted + CR + MayStillBeInMode;
inline const std::string FailedInMode = Failed + CR + MayStillBeInMode;

// Compared for exact equality with the model the display reports; any other answer ends as
// NoCommunication, without a greeting.
inline const std::string ExpectedModel = "VQ-R730";
inline const std::string GreetingFirstLine = "VQ-R730 customization tool";
inline const std::string GreetingSecondLine = "Succeeded Communication Test";

// Serves as both display and box text, unlike the pairs below.
inline const std::string CommandDefaultDone = "Finished the Command Default setting.";
inline const std::string MemorySwitchesOnDisplay = "Finished the Memory Switch setting.";
inline const std::string MemorySwitchesDone = "FInished the Memory Switch setting";
inline const std::string DisplayInformationOnDisplay = "Finished the Display Information setting.";
inline const std::string DisplayInformationDone = "Saves to VQ-R the Serial Number";

} // namespace operations::text
