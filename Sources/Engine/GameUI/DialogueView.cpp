/*
 * Routes a presented dialogue to one of two children, the built-in box or a layout presenter, and
 * clears the other so that it holds no runner. Presenters are made on first use, kept by trimmed
 * path, and share the view's images and input callback with the box. An advance or choice in
 * either child ends in the one `onInput` hook. A missing database or an unreadable layout leads
 * back to the box.
 */
#include "Engine/GameUI/DialogueView.h"

#include "Engine/GameUI/DialogueBox.h"
#include "Engine/GameUI/DialogueLayoutPresenter.h"
#include "Engine/GameUI/UIBuildView.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineUI/Controls/HUDLayer.h"

namespace quarn {

std::shared_ptr<DialogueView> DialogueView::make(Assets assets, std::shared_ptr<DialogueBox> box, std::string name) {
    auto view = std::make_shared<DialogueView>(Token{}, std::move(assets), std::move(box), std::move(name));
    view->box_->modifyStyle([](LayoutStyle& s) {
        s.position = AbsolutePosition{anchors(UIAnchor::bottom, {0, 16})};
        if (!s.width) s.width = 560;
    });
    // Wired here and not in the constructor, because `inputCallback` calls `shared_from_this`,
    // which needs a shared pointer to own the view already.
    std::function<void()> input = view->inputCallback();
    view->box_->onAdvance = input;
    view->box_->onChoose = [input](int64_t) { input(); };
    view->addChild(view->box_);
    return view;
}

DialogueView::DialogueView(Token, Assets assets, std::shared_ptr<DialogueBox> box, std::string name)
    : Widget(std::move(name)), assets(std::move(assets)), box_(std::move(box)) {
    setHitTestable(false);
}

std::function<void()> DialogueView::inputCallback() {
    std::weak_ptr<DialogueView> weak = std::static_pointer_cast<DialogueView>(shared_from_this());
    // The box and the presenters store this callback and the view owns them, so a strong pointer
    // here would form a cycle that keeps the view alive.
    return [weak] {
        std::shared_ptr<DialogueView> view = weak.lock();
        if (view && view->onInput) view->onInput();
    };
}

void DialogueView::setImages(Images images) {
    images_ = std::move(images);
    box_->setPortraitTextures(images_);
    // Inactive presenters get the images too, so switching to one later needs no second pass.
    for (const auto& [path, presenter] : layouts_) {
        presenter->view()->setImages(images_);
        presenter->view()->setNeedsLayout();
    }
}

void DialogueView::useImages(const std::shared_ptr<SceneRenderer>& renderer,
                             const std::shared_ptr<AssetDatabase>& assets) {
    setImages(DialoguePortraitView::textureLoader(renderer, assets));
}

void DialogueView::present(const std::shared_ptr<DialogueRunner>& runner) {
    const std::string layout = requestedLayout_;
    present(runner, layout);
}

void DialogueView::present(const std::shared_ptr<DialogueRunner>& runner, const std::string& layout) {
    const std::string path(utf8::trimmingSpacesAndTabs(layout));
    // A null runner ends the dialogue but keeps the remembered path, so a later `present` without
    // a layout still uses it.
    if (runner) requestedLayout_ = path;
    std::shared_ptr<DialogueLayoutPresenter> candidate = runner && !path.empty() ? layoutPresenter(path) : nullptr;
    // When the same presenter stays active it is not cleared first, as showing null in between
    // would lose its typing progress.
    if (activeLayout_ && activeLayout_ != candidate) {
        activeLayout_->runner.reset();
        activeLayout_->show(nullptr);
    }
    activeLayout_ = candidate;
    const DialogueRunner::State* state = shownDialogueState(runner);
    if (candidate) {
        box_->runner.reset();
        box_->show(nullptr);
        candidate->runner = runner;
        candidate->show(state);
    } else {
        box_->runner = runner;
        box_->show(state);
    }
    setNeedsLayout();
}

std::shared_ptr<DialogueLayoutPresenter> DialogueView::layoutPresenter(const std::string& path) {
    // Paths are compared as text after trimming: " ui/talk " and "ui/talk" share one presenter,
    // while two spellings of one asset get two.
    if (auto found = layouts_.find(path); found != layouts_.end()) return found->second;
    std::shared_ptr<AssetDatabase> database = assets ? assets() : nullptr;
    if (!database) return nullptr;
    std::shared_ptr<DialogueLayoutPresenter> presenter =
        DialogueLayoutPresenter::make(database, path, "dialogueViewLayout");
    if (!presenter) return nullptr;
    presenter->view()->setImages(images_);
    presenter->view()->setNeedsLayout();
    std::function<void()> input = inputCallback();
    presenter->onAdvance = input;
    presenter->onChoose = [input](int64_t) { input(); };
    // Runs after the default callbacks are set, so the hook can replace them, and before the
    // presenter joins the tree.
    if (configureLayout) configureLayout(*presenter);
    layouts_[path] = presenter;
    insertChild(presenter, 0);
    return presenter;
}

void DialogueView::clearLayouts() {
    std::map<std::string, std::shared_ptr<DialogueLayoutPresenter>> gone;
    // Emptied before the first removal, so `layouts_` never lists a presenter that is already
    // detached. The requested path stays, and the next presentation can make its presenter anew.
    gone.swap(layouts_);
    for (const auto& [path, presenter] : gone) presenter->removeFromParent();
    activeLayout_.reset();
}

} // namespace quarn
