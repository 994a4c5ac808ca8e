/*
 * Runs a throwaway fontconfig match on a thread started in the constructor, for the sake of the
 * configuration it leaves loaded in the process; wait() or the destructor joins the thread.
 */
#include "app/font_warmup.h"

#include <fontconfig/fontconfig.h>

namespace app {

FontWarmUp::FontWarmUp()
    : thread_([] {
          if (!FcInit())
              return;
          FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(WindowFontFamily));
          if (!pattern)
              return;
          FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
          FcDefaultSubstitute(pattern);
          FcResult result = FcResultNoMatch;
          if (FcPattern* match = FcFontMatch(nullptr, pattern, &result))
              FcPatternDestroy(match);
          FcPatternDestroy(pattern);
      })
{
}

FontWarmUp::~FontWarmUp()
{
    wait();
}

void FontWarmUp::wait()
{
    // A joined thread is no longer joinable, so the destructor's call after an explicit wait()
    // does nothing.
    if (thread_.joinable())
        thread_.join();
}

} // namespace app
