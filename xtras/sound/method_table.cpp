// The method table that registerXtra hands to the host, byte for byte: the host shows its
// comment lines and numbers the declaring lines as selectors, `new` first.
#include "sound_records.h"

namespace tonlet {

// The adjacent literals join into one string, which registerXtra hands over under "msgTable".
// Selectors follow the order of the declaring lines, so inserting or moving one renumbers those
// after it, and the code that dispatches on selectors has to change with it; comment lines do not
// count. Lines that declare `object me` receive it as argument 0 and their own arguments from 1,
// while the starred ones start at 0. The declaration in sound_records.h gives this const array
// external linkage.
const char kMethodTable[] =
    "xtra Tonlet\n"
    "new object me\n"
    "playRegular \tobject me, string filename, string format  \n"
    " -- plays through playSound. \n"
    " -- format = 'aif' or 'wav'.\n"
    " -- returns the channel the sound plays in. \n"
    "playRaw \t\tobject me, any listOFiles, string format \n"
    " -- plays the list of files through raw sound as one stream. \n"
    " -- format = 'aif' or 'wav'.\n"
    " -- returns the channel the sound plays in. \n"
    "pauseRawSound \tobject me  \n"
    "  -- pauses the sound stream currently playing through playRawSound. \n"
    "stopSound \t\tobject me\t\n"
    " -- stops the sound stream currently playing through playSound or playRawSound. \n"
    "getSndLength\tobject me \t\n"
    " -- gets the length of the current raw sound stream in milliseconds. \n"
    "getSndPosition object me\t\n"
    " -- gets the position in the current raw sound stream in milliseconds. \n"
    "setSoundTime\tobject me, integer time\t\n"
    " -- goes to the specified time (in milliseconds) in the current raw sound stream. \n"
    "* stopSoundInChan any soundChan  \n"
    " -- stops the sound in the given channel. \n"
    " --returns the currentTime of the channel. \n"
    "* getChannelCount  \n"
    " -- returns the number of availible sound channels.\n"
    "* getPlayStatus any soundChan  \n"
    " -- gets if the sound channel is playing or not.\n"
    "* getFreeChannel  \n"
    " -- gets the next free sound channel.\n";

}  // namespace tonlet
