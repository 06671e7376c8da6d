// The overlay's frame: fonts, textures, measuring, colours, the panel look,
// the per-frame update, the screen order and the drawing calls; then the
// layers over every screen: toasts, the banner, the boot error and the debug
// readout.
#include "Duskmere/Overlay/Overlay.h"

#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Boss.h"
#include "Duskmere/World/Enemies.h"
#include "Engine/GameUI/GameUILayer.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/World.h"
#include "EngineText/Font.h"
#include "EngineText/VectorIcon.h"
#include "EngineUI/UIContext.h"
#include "EngineText/VectorIcon.h"
#include "EngineUI/UIDrawList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace duskmere {

using quarn::UIColor;
using quarn::UIDrawList;
using quarn::UIRect;

// Draws the game's 2D layer afresh each frame. The widget reaches its overlay through a weak
// pointer, draw sets the frame's size and scale, and drawContents picks the screens by app state,
// while update separately advances the timers they read. The drawing helpers pass a call to the
// list and, when record is set, append a matching command. measure takes reference units and
// applies the scale itself, whereas the drawing helpers take sizes already scaled. Measuring and
// text drawing share one scratch layout, so a result must be read before the next text is laid
// out.
OverlayWidget::OverlayWidget(std::string name) : quarn::Widget(std::move(name)) {}

void OverlayWidget::draw(UIDrawList& list, const quarn::UITheme&) {
    quarn::assertMainThread("OverlayWidget.draw");
    // The locked pointer keeps the overlay alive until its drawing returns; once the overlay is
    // gone, the lock is empty and nothing is drawn.
    if (std::shared_ptr<Overlay> alive = overlay.lock()) alive->draw(list);
}

// Hands out a reference to one static function, built on the first call, so assigning through the
// result replaces it for later callers.
std::function<void()>& Overlay::quitFunction() {
    static std::function<void()> quit = [] {
        // Not std::exit: static destructors would run under the audio, job
        // and tool threads.
        std::fflush(nullptr);
        // _Exit runs no exit handlers and need not write out buffered streams, hence the flush
        // just before it.
        std::_Exit(0);
    };
    return quit;
}

std::shared_ptr<Overlay> Overlay::make(DuskmereGame& game) {
    auto overlay = std::make_shared<Overlay>(game);
    // The link can't be made in the constructor, since no shared pointer owns the object yet. An
    // overlay constructed directly has a widget that draws nothing until this is set.
    overlay->widget->overlay = overlay;
    return overlay;
}

Overlay::Overlay(DuskmereGame& game) : game(game), widget(std::make_shared<OverlayWidget>("duskmereOverlay")) {
    widget->setHitTestable(false);
    widget->modifyStyle([](quarn::LayoutStyle& style) {
        style.position = quarn::AbsolutePosition{quarn::Anchors::fill(0)};
    });
    loadFonts();
}

// The widget stays where the shell put it and draws nothing from then on.
Overlay::~Overlay() = default;

void Overlay::loadFonts() {
    const std::shared_ptr<quarn::AssetDatabase>& db = game.db;
    if (!db) return;
    // Each font loads on its own: a missing path or a thrown std::exception leaves just that one
    // null, and the fallback chains below cover it.
    auto load = [&](const char* path) -> std::shared_ptr<const quarn::Font> {
        try {
            std::optional<quarn::AssetID> id = db->idForPath(path);
            if (!id) return nullptr;
            quarn::PackBytes bytes = db->fileData(*id);
            return quarn::Font::make(bytes.span(), 0);
        } catch (const std::exception&) {
            return nullptr;
        }
    };
    titleFont = load("Fonts/Cinzel-Regular.ttf");
    titleBold = load("Fonts/Cinzel-Bold.ttf");
    bodyFont = load("Fonts/Nunito-Regular.ttf");
    bodyBold = load("Fonts/Nunito-Bold.ttf");
}

// Falls from the bold title font to the regular body font and then to the default; titleFont takes
// no part.
const std::shared_ptr<const quarn::Font>& Overlay::headingFont() const {
    return titleBold ? titleBold : runningFont();
}

const std::shared_ptr<const quarn::Font>& Overlay::boldFont() const { return bodyBold ? bodyBold : runningFont(); }

const std::shared_ptr<const quarn::Font>& Overlay::runningFont() const {
    return bodyFont ? bodyFont : UIDrawList::defaultFont();
}

std::shared_ptr<quarn::GPUTexture> Overlay::texture(std::string_view name) const {
    quarn::GameUILayer* layer = game.world ? quarn::gameUI(*game.world) : nullptr;
    // Without a layer or its image source there is no texture, which icon answers with a plain
    // tinted square.
    if (!layer || !layer->images) return nullptr;
    std::string path = "UI/";
    path.append(name);
    path += ".png";
    return layer->images(path);
}

std::array<float, 2> Overlay::measure(std::string_view text, float size,
                                      const std::shared_ptr<const quarn::Font>& font) const {
    // At scale 0.5 a size of 24 is laid out at 12, and the answer is in widget units. This
    // overwrites scratch_, which is mutable so that const methods can measure.
    scratch_.layout(text, font ? font : runningFont(), size * scale);
    return {scratch_.width(), scratch_.height()};
}

UIColor Overlay::color(std::string_view name, float alpha) const {
    // Magenta stays in place when the data or the name is missing, so a wrong palette name shows
    // on screen.
    quarn::vec3 c{1, 0, 1};
    if (game.data) {
        const auto& colors = game.data->palette.colors;
        if (auto found = colors.find(std::string(name)); found != colors.end())
            c = GameData::parseHexSRGB(found->second);
    }
    return UIColor(c.x, c.y, c.z, alpha);
}

void Overlay::panel(UIDrawList& list, const UIRect& rect, float alpha) {
    const float s = scale;
    // Paint order matters: the shadow goes down first, the body covers all but its offset edge,
    // and the border comes last.
    fill(list, rect.offsetBy({4 * s, 6 * s}), UIColor(0, 0, 0, 0.25f * alpha), 12 * s);
    fill(list, rect, UIColor(cream.r, cream.g, cream.b, alpha), 12 * s);
    // The border never gets thinner than one unit; the floor takes over below a scale of 0.4.
    stroke(list, rect, gold, std::max(2.5f * s, 1.0f), 12 * s);
}

void Overlay::update(float dt) {
    time += dt;
    // Stopping at 0 keeps the timers from going negative, so "greater than 0" means still running.
    auto fall = [dt](float& timer) { timer = std::max(timer - dt, 0.0f); };
    fall(heartShake);
    fall(heartPop);
    fall(shardBump);
    fall(shopFlash);

    const float target = float(game.progress.shards);
    // A drop shows at once; only a rise is eased. The speed is 8 times the gap but at least 20 a
    // second: a gap of 100 closes at 800 a second, a gap of 2 at 20, so the last shards don't
    // crawl. The min keeps a long frame from overshooting.
    if (shardShown >= target) {
        shardShown = target;
    } else {
        shardShown = std::min(shardShown + dt * std::max(8 * (target - shardShown), 20.0f), target);
    }

    for (Toast& t : toasts) t.time += dt;
    // Runs after the ageing above, so a toast that passes its time in this update is not drawn
    // again.
    std::erase_if(toasts, [](const Toast& t) { return t.time > toastSeconds; });

    if (bannerState) {
        bannerState->time += dt;
        if (bannerState->time > bannerSeconds) {
            // A banner leaves by itself after bannerSeconds. A confirm press ends it sooner, but
            // only during play, past its first 0.4 s and while the knight is not in the pickup
            // state, so a press made just as it appears doesn't hide it unread.
            bannerState.reset();
        } else if (bannerState->time > 0.4f && game.state == AppState::playing &&
                   game.controls.wasPressed(Action::uiConfirm) &&
                   (!game.player || game.player->state != Player::State::pickup)) {
            bannerState.reset();
        }
    }

    // The screens animate without any widget property changing, so a repaint is requested on every
    // update. The pointer is null while the widget has no context.
    if (quarn::UIContext* context = widget->contextPointer()) context->paintDirty = true;
}

void Overlay::draw(UIDrawList& list) {
    const UIRect frame = widget->frame();
    size = {frame.width, frame.height};
    // The smaller ratio makes the whole reference area fit: 2560 by 1080 gives min(1.33, 1) = 1,
    // and the extra width stays free at the sides.
    scale = std::min(frame.width / 1920.0f, frame.height / 1080.0f);
    // Areas are collected anew by each draw. Between draws the list holds the last drawn frame's
    // areas, which is what the input code tests against.
    mouseRects.clear();
    // Everything inside draws from (0, 0) in the widget's own space; the pop must match this push,
    // or the shift would stay on the list.
    list.pushTransform(1, {frame.x, frame.y});
    drawContents(list);
    list.popTransform();
}

void Overlay::drawContents(UIDrawList& list) {
    // Without data no other screen can be drawn, so the error screen replaces the state's own, and
    // the banner, toasts and fade are skipped.
    if (!game.data) {
        drawError(list);
        return;
    }
    switch (game.state) {
    case AppState::error: drawError(list); break;
    case AppState::title: drawTitle(list); break;
    case AppState::ending: drawEnding(list); break;
    case AppState::playing:
    case AppState::paused:
    case AppState::mapScreen:
    case AppState::dialogue:
    case AppState::shop:
        // These five states share the world's prompts and HUD, with at most one screen laid over
        // them. A missing player drops the HUD but not the screen.
        if (game.player) {
            drawWorldPrompts(list);
            drawHUD(list);
        }
        if (game.state == AppState::paused) drawPause(list);
        if (game.state == AppState::dialogue) drawDialogue(list);
        if (game.state == AppState::mapScreen) drawMapScreen(list);
        if (game.state == AppState::shop) drawShop(list);
        break;
    }
    // From here later calls lie on top: toasts over the banner, the fade over both, and the debug
    // readout over the fade, so it stays readable on a covered screen.
    if (bannerState && game.state != AppState::title) drawBanner(list, *bannerState);
    drawToasts(list);
    if (game.fadeAlpha > 0.001f)
        fill(list, UIRect(0, 0, size[0], size[1]),
             UIColor(game.fadeColor.x, game.fadeColor.y, game.fadeColor.z, game.fadeAlpha));
    if (game.debugOverlay) drawDebug(list);
}

// ---- Drawing calls ------------------------------------------------------

void Overlay::fill(UIDrawList& list, const UIRect& rect, const UIColor& c, float radius) {
    list.fillRect(rect, c, quarn::UICornerRadii(radius));
    // DrawCommand is filled by position, here and in the other helpers, so a change to the order
    // of its fields must be carried into every one of these lists.
    if (record) record->push_back(DrawCommand{DrawCommand::Kind::fill, rect, c, radius, 0, {}, {}, {}, 0, nullptr});
}

void Overlay::stroke(UIDrawList& list, const UIRect& rect, const UIColor& c, float width, float radius) {
    list.strokeRect(rect, c, width, quarn::UICornerRadii(radius));
    // The command stores the radius before the width, the reverse of this method's parameters.
    if (record) record->push_back(DrawCommand{DrawCommand::Kind::stroke, rect, c, radius, width, {}, {}, {}, 0, nullptr});
}

void Overlay::line(UIDrawList& list, std::array<float, 2> from, std::array<float, 2> to, float width,
                   const UIColor& c) {
    list.drawLine(from, to, width, c, quarn::UILineCap::butt);
    if (record) record->push_back(DrawCommand{DrawCommand::Kind::line, {}, c, 0, width, from, to, {}, 0, nullptr});
}

float Overlay::text(UIDrawList& list, std::string_view str, const std::shared_ptr<const quarn::Font>& font,
                    float size, std::array<float, 2> at, const UIColor& c, std::optional<float> maxWidth,
                    quarn::TextAlignment alignment) {
    // The font is resolved once, so layout, drawing and the record all use the same one.
    const std::shared_ptr<const quarn::Font>& used = font ? font : runningFont();
    scratch_.layout(str, used, size, maxWidth, alignment, 1);
    list.drawText(scratch_, used, at, c);
    // Read straight after the layout, while scratch_ still holds this text.
    const float width = scratch_.width();
    if (record)
        record->push_back(DrawCommand{DrawCommand::Kind::text, UIRect(at[0], at[1], width, scratch_.height()), c, 0,
                                      0, {}, {}, std::string(str), size, used});
    return width;
}

float Overlay::centredText(UIDrawList& list, std::string_view str, const std::shared_ptr<const quarn::Font>& font,
                           float size, float centerX, float y, const UIColor& c) {
    const std::shared_ptr<const quarn::Font>& used = font ? font : runningFont();
    scratch_.layout(str, used, size, std::nullopt, quarn::TextAlignment::center, 1);
    // Copied out because text lays the string out again in the same scratch_. A width of 200
    // centred on 960 starts at 860.
    const float width = scratch_.width();
    return text(list, str, font, size, {centerX - width / 2, y}, c, std::nullopt, quarn::TextAlignment::center);
}

void Overlay::pushOpacity(UIDrawList& list, float factor) {
    // Needs a matching popOpacity, or whatever is drawn afterwards stays faded.
    list.pushOpacity(factor);
    if (record) record->push_back(DrawCommand{DrawCommand::Kind::pushOpacity, {}, {}, 0, factor, {}, {}, {}, 0, nullptr});
}

void Overlay::popOpacity(UIDrawList& list) {
    list.popOpacity();
    if (record) record->push_back(DrawCommand{DrawCommand::Kind::popOpacity, {}, {}, 0, 0, {}, {}, {}, 0, nullptr});
}

void Overlay::icon(UIDrawList& list, std::string_view name, const UIRect& rect, const UIColor& tint) {
    if (std::shared_ptr<quarn::GPUTexture> found = texture(name)) {
        list.drawImage(found, rect, UIRect::unit, tint);
        if (record)
            record->push_back(DrawCommand{DrawCommand::Kind::image, rect, tint, 0, 0, {}, {}, std::string(name), 0, nullptr});
        return;
    }
    // This goes through fill, so a missing texture is recorded as a fill and not as an image.
    fill(list, rect, UIColor(tint.r, tint.g, tint.b, tint.a * 0.6f), rect.width / 4);
}

void Overlay::vectorIcon(UIDrawList& list, const quarn::VectorIcon& icon, const UIRect& rect, const UIColor& color) {
    list.drawIcon(icon, rect, color);
    if (record)
        record->push_back(DrawCommand{DrawCommand::Kind::image, rect, color, 0, 0, {}, {}, "icon:" + icon.name(), 0,
                                      nullptr});
}

const quarn::VectorIcon& Overlay::pageTurnIcon() {
    // Built on the first call and shared from then on, so the path is not set up again each frame.
    static const quarn::VectorIcon icon("page-turn", R"(<path d="M6 9l6 6 6-6"/>)", 24, 3);
    return icon;
}

void Overlay::chip(UIDrawList& list, float x, float y, std::string_view label) {
    const float s = scale;
    // The label gets 6 units of padding on each side, and the floor of 24 equals the height, so a
    // single narrow letter sits in a square.
    const float w = std::max(measure(label, 13.2f, boldFont())[0] + 12 * s, 24 * s);
    const UIRect box(x, y, w, 24 * s);
    fill(list, box, ink, 6 * s);
    stroke(list, box, gold, std::max(1.5f * s, 1.0f), 6 * s);
    const float labelWidth = measure(label, 13.2f, boldFont())[0];
    text(list, label, boldFont(), 13.2f * s, {x + w / 2 - labelWidth / 2, y + 3.36f * s}, cream, std::nullopt,
         quarn::TextAlignment::center);
}

// ---- Toasts, banner, boot error, debug readout --------------------------

void Overlay::toast(std::string_view message) {
    // Removing an equal toast before adding the new one restarts its age at 0 and moves it to the
    // end, so repeated messages don't pile up.
    std::erase_if(toasts, [&](const Toast& t) { return t.text == message; });
    toasts.push_back(Toast{std::string(message), 0});
    // One call adds at most one toast, so dropping the single oldest is enough to restore the
    // limit.
    if (toasts.size() > maxToasts) toasts.erase(toasts.begin());
}

void Overlay::drawToasts(UIDrawList& list) {
    const float s = scale, W = size[0];
    for (std::size_t i = 0; i < toasts.size(); ++i) {
        const Toast& t = toasts[i];
        // Fades in over the first sixth of a second and out over the last quarter: at 0.1 s the
        // alpha is 0.6, at 1.4 s it is 4 * 0.1 = 0.4. The clamp holds it at 1 in between.
        const float a = std::clamp(std::min(6 * t.time, 4 * (toastSeconds - t.time)), 0.0f, 1.0f);
        const float width = measure(t.text, 24, boldFont())[0];
        const float boxWidth = width + 48 * s;
        // Boxes are 46 high at a pitch of 58, so stacked toasts sit 12 apart, the oldest at the
        // top.
        const UIRect box(W / 2 - boxWidth / 2, 24 * s + 58 * s * float(i), boxWidth, 46 * s);
        pushOpacity(list, a);
        panel(list, box, 0.97f);
        text(list, t.text, boldFont(), 24 * s, {W / 2 - width / 2, box.y + 8 * s}, ink, std::nullopt,
             quarn::TextAlignment::center);
        popOpacity(list);
    }
}

void Overlay::drawBanner(UIDrawList& list, const Banner& banner) {
    const float s = scale, W = size[0], H = size[1], t = banner.time;
    // In over 0.2 s and out over the last quarter second: alpha 0.5 at 0.1 s, 0.4 at 2.4 s.
    const float a = std::clamp(std::min(5 * t, 4 * (bannerSeconds - t)), 0.0f, 1.0f);
    const UIRect box(W / 2 - 440 * s, 0.2f * H, 880 * s, 150 * s);
    pushOpacity(list, a);
    panel(list, box, 0.97f);
    centredText(list, banner.title, headingFont(), 44 * s, W / 2, box.y + 18 * s, ink);
    // The wrapping width of 820 is the box's 880 less 30 on each side; the alignment centres the
    // lines within it.
    text(list, banner.text, runningFont(), 24 * s, {box.x + 30 * s, box.y + 84 * s}, ink, 820 * s,
         quarn::TextAlignment::center);
    popOpacity(list);
}

// Also used when the game has no data, so it takes its colours from the overlay's own members and
// literals and not from the palette.
void Overlay::drawError(UIDrawList& list) {
    const float s = scale, W = size[0], H = size[1];
    fill(list, UIRect(0, 0, W, H), UIColor(0.1f, 0.08f, 0.08f, 1));
    const UIRect box(0.15f * W, 0.3f * H, 0.7f * W, 0.4f * H);
    panel(list, box, 0.97f);
    text(list, "Duskmere couldn't start", headingFont(), 36 * s, {box.x + 30 * s, box.y + 30 * s}, ink);
    // The message wraps 30 units inside the box on both sides, so a long error breaks into lines.
    text(list, game.bootError ? *game.bootError : std::string("Unknown error"), runningFont(), 24 * s,
         {box.x + 30 * s, box.y + 100 * s}, heartRed, 0.7f * W - 60 * s);
}

namespace {

const char* playerStateName(Player::State state) {
    // There is no default case, which lets a compiler warn when a state is added without a name;
    // the return after the switch covers any other value.
    switch (state) {
    case Player::State::normal: return "normal";
    case Player::State::attack: return "attack";
    case Player::State::dash: return "dash";
    case Player::State::grappleFire: return "grappleFire";
    case Player::State::grapplePull: return "grapplePull";
    case Player::State::hurt: return "hurt";
    case Player::State::dead: return "dead";
    case Player::State::falling: return "falling";
    case Player::State::pickup: return "pickup";
    case Player::State::rest: return "rest";
    case Player::State::interact: return "interact";
    case Player::State::locked: return "locked";
    }
    return "normal";
}

std::string tileText(Tile tile) { return "(" + std::to_string(tile.x) + "," + std::to_string(tile.y) + ")"; }

} // namespace

// The number of lines depends on what exists: with no level only the frame rate and the key help
// remain, and drawDebug sizes its box from the count.
std::vector<std::string> Overlay::debugLines() const {
    std::vector<std::string> lines;
    char buffer[96];
    // snprintf cuts the text to the buffer and still ends it, so an extreme value can't run past
    // it.
    std::snprintf(buffer, sizeof buffer, "FPS %.0f   frame %.1f ms", double(game.fps), double(game.frameMS));
    lines.emplace_back(buffer);
    if (const Level* level = game.level.get()) {
        lines.push_back("Map: " + level->name);
        if (const Player* player = game.player.get()) {
            const std::optional<Tile> at = TileMath::tile(player->position);
            // Health is shown against two points per heart, so a full knight with 3 hearts reads
            // "hp 6/6". A position without a tile shows as (?,?).
            lines.push_back("Player tile " + (at ? tileText(*at) : std::string("(?,?)")) +
                            "  state: " + playerStateName(player->state) + "  hp " + std::to_string(player->health) +
                            "/" + std::to_string(2 * game.progress.maxHearts));
            if (const std::shared_ptr<Enemy> enemy = level->nearestEnemy(player->position))
                lines.push_back("Nearest enemy: " + enemy->stateName() + " hp " + std::to_string(enemy->hp));
            if (level->boss) lines.push_back("Boss: " + level->boss->debugState());
        }
        // Each step can fail, and then the line is left out: no camera, no ground under the
        // pointer, or no tile for that point.
        if (game.camera)
            if (std::optional<quarn::vec3> ground = game.camera->groundPoint({game.controls.mouse.x, game.controls.mouse.y}, size, 0))
                if (std::optional<Tile> at = TileMath::tile(*ground)) {
                    const LevelGrid& grid = level->grid;
                    const bool inside = at->x >= 0 && at->y >= 0 && at->x < grid.width && at->y < grid.height;
                    // The bounds are tested before the grid is read; a tile outside the grid is
                    // shown as '#'.
                    const char c = inside ? grid.at(*at) : '#';
                    lines.push_back("Mouse tile " + tileText(*at) + " '" + std::string(1, c) + "'");
                }
        lines.push_back("Entities " + std::to_string(game.world ? game.world->entityCount() : 0));
    }
    lines.push_back(std::string("F1 overlay  F2 colliders") + (game.debugColliders ? " ON" : "") + "  F3 god" +
                    (game.godMode ? " ON" : "") + "  F4 warp  F5 reload tuning  F6 give all");
    return lines;
}

void Overlay::drawDebug(UIDrawList& list) {
    const float s = scale, H = size[1];
    const std::vector<std::string> lines = debugLines();
    // 26 units per line and 20 of padding: 7 lines make 202. The bottom edge stays 250 above the
    // screen's, so the box grows upwards, and the text starts 10 below its top.
    const float boxHeight = 20 * s + 26 * s * float(lines.size());
    fill(list, UIRect(10 * s, H - boxHeight - 250 * s, 760 * s, boxHeight), UIColor(0, 0, 0, 0.6f), 6 * s);
    for (std::size_t i = 0; i < lines.size(); ++i)
        text(list, lines[i], runningFont(), 19 * s, {22 * s, H - boxHeight - 240 * s + 26 * s * float(i)},
             UIColor(0.9f, 1, 0.9f, 1));
}

} // namespace duskmere
