// The scenes keep the ads' places free: no button the player must press lies under the banner strip, under
// the loading scene's big banner, or beside a native-ad area on the screen that shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/services/ad_screen.h"
#include "platform/services/ui.h"
#include "tests/game/shell_fixture.h"

namespace {

bool overlap(const tr::ui::Rect& a, const tr::ui::Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Where a button can be touched: its rectangle, cut to the viewport of a scroll view above it.
tr::ui::Rect touchable(const tr::GameObject& o) {
    tr::ui::Rect r = tr::ui::screenRect(o);
    for (const tr::GameObject* p = o.parent(); p; p = p->parent())
        if (p->get<tr::ScrollView>()) {
            const tr::ui::Rect v = tr::ui::screenRect(*p);
            const float x0 = std::max(r.x, v.x), y0 = std::max(r.y, v.y);
            const float x1 = std::min(r.x + r.width, v.x + v.width),
                        y1 = std::min(r.y + r.height, v.y + v.height);
            r = {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
        }
    return r;
}

void buttonsUnder(const tr::GameObject& o, std::vector<const tr::GameObject*>& out) {
    if (const auto* b = o.get<tr::Button>(); b && b->enabled()) out.push_back(&o);
    for (size_t i = 0; i < o.childCount(); ++i)
        buttonsUnder(*o.child(i), out);
}

class AdsLayout : public ShellFixture {
  protected:
    std::vector<const tr::GameObject*> load(const char* scene) {
        std::string e;
        EXPECT_TRUE(world->loadScene(scene, e)) << e;
        std::vector<const tr::GameObject*> buttons;
        for (size_t i = 0; i < world->rootCount(); ++i)
            buttonsUnder(*world->root(i), buttons);
        EXPECT_GT(buttons.size(), 3u) << scene << " has its buttons";
        return buttons;
    }
    // The object a component's reference field names.
    const tr::GameObject* referenced(const char* cls, const char* field) {
        const tr::ClassInfo* info = tr::reflection::find(cls);
        EXPECT_TRUE(info) << cls;
        tr::Component* c = info ? world->findComponent(*info, true) : nullptr;
        EXPECT_TRUE(c) << cls;
        if (!c) return nullptr;
        const tr::Value v = info->field(field)->get(*c);
        return dynamic_cast<const tr::GameObject*>(v.object.get());
    }
    // No button shown together with the native-ad area (inside the area's panel) lies under it.
    void nativeAreaIsFree(const tr::GameObject* area) {
        ASSERT_TRUE(area);
        ASSERT_TRUE(area->parent()) << area->hierarchyPath();
        std::vector<const tr::GameObject*> panel;
        buttonsUnder(*area->parent(), panel);
        for (const tr::GameObject* b : panel)
            EXPECT_FALSE(overlap(touchable(*b), tr::ui::screenRect(*area)))
                << b->hierarchyPath() << " lies under the native ad of " << area->hierarchyPath();
    }
};

TEST_F(AdsLayout, NoButtonOfTheGameSceneLiesUnderTheBannerOrANativeAd) {
    for (const tr::GameObject* b : load("game"))
        EXPECT_FALSE(overlap(touchable(*b), tr::AdScreen::kBannerStrip))
            << b->hierarchyPath() << " lies under the banner strip";
    nativeAreaIsFree(referenced("_GameManager", "nativeAdObjHome"));
    nativeAreaIsFree(referenced("_GameManager", "NativeADGamePlay"));
}

TEST_F(AdsLayout, NoButtonOfTheLoadingSceneLiesUnderItsBigBanner) {
    for (const tr::GameObject* b : load("loading")) {
        EXPECT_FALSE(overlap(touchable(*b), tr::AdScreen::kBigBanner)) << b->hierarchyPath();
        EXPECT_FALSE(overlap(touchable(*b), tr::AdScreen::kBannerStrip)) << b->hierarchyPath();
    }
    nativeAreaIsFree(referenced("AutoLoadNextScene", "nativeAdsObjectA"));
    EXPECT_EQ(tr::AdScreen::bannerRect(0).height, tr::AdScreen::kBigBanner.height)
        << "the loading scene's placement is the big one";
}

} // namespace
