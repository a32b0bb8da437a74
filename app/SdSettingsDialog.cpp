#include "app/SdSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include "sd/SdClient.h"

namespace {
QDoubleSpinBox* Number(double low, double high, double step, int decimals, double value) {
  auto* box = new QDoubleSpinBox;
  box->setRange(low, high);
  box->setSingleStep(step);
  box->setDecimals(decimals);
  box->setValue(value);
  return box;
}
}  // namespace

CSdSettingsDialog::CSdSettingsDialog(CSettingsStore& store, QWidget* parent)
    : QDialog(parent), m_store(store), m_loaded(CSdSettings::Read(store)) {
  setWindowTitle(QStringLiteral("Stable Diffusion"));
  const CSdSettings& s = m_loaded;
  m_client = std::make_unique<CSdClient>(CSdClient::Callbacks{});
  auto* form = new QFormLayout;
  m_address = new QLineEdit(s.address);
  m_address->setToolTip(
      QStringLiteral("http://host:port; http://user:password@host:port for --api-auth"));
  m_kind = new QComboBox;
  m_kind->addItems({QStringLiteral("Web UI API"), QStringLiteral("ComfyUI")});
  m_kind->setCurrentIndex(s.kind == CSdSettings::Kind::ComfyUi ? 1 : 0);
  m_prompt = new QLineEdit(s.prompt);
  m_negative = new QLineEdit(s.negativePrompt);
  m_denoise = Number(0, 1, 0.05, 2, s.denoise);
  m_steps = new QSpinBox;
  m_steps->setRange(1, 150);
  m_steps->setValue(s.steps);
  m_cfg = Number(1, 30, 0.5, 1, s.cfgScale);
  m_sampler = new QLineEdit(s.sampler);
  m_seed = new QLineEdit(QString::number(s.seed));
  m_seed->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-1|\\d{1,15}")), m_seed));
  m_controlNet = new QCheckBox(QStringLiteral("Use the ControlNet slice"));
  m_controlNet->setChecked(s.controlNet);
  m_cnModel = new QLineEdit(s.controlNetModel);
  m_cnModule = new QLineEdit(s.controlNetModule);
  m_cnWeight = Number(0, 2, 0.05, 2, s.controlNetWeight);
  m_workflow = new QLineEdit(s.workflow);
  auto* browse = new QPushButton(QStringLiteral("..."));
  browse->setMaximumWidth(40);
  browse->setAccessibleName(QStringLiteral("Choose the workflow file"));
  auto* workflowRow = new QHBoxLayout;
  workflowRow->addWidget(m_workflow);
  workflowRow->addWidget(browse);

  form->addRow(QStringLiteral("Server address"), m_address);
  form->addRow(QStringLiteral("Kind"), m_kind);
  form->addRow(QStringLiteral("Prompt"), m_prompt);
  form->addRow(QStringLiteral("Negative prompt"), m_negative);
  form->addRow(QStringLiteral("Denoising strength"), m_denoise);
  form->addRow(QStringLiteral("Steps"), m_steps);
  form->addRow(QStringLiteral("CFG scale"), m_cfg);
  form->addRow(QStringLiteral("Sampler"), m_sampler);
  form->addRow(QStringLiteral("Seed (-1 random)"), m_seed);
  form->addRow(QString(), m_controlNet);
  form->addRow(QStringLiteral("ControlNet model"), m_cnModel);
  form->addRow(QStringLiteral("ControlNet module"), m_cnModule);
  form->addRow(QStringLiteral("ControlNet weight"), m_cnWeight);
  form->addRow(QStringLiteral("ComfyUI workflow (API format)"), workflowRow);

  m_test = new QPushButton(QStringLiteral("Test connection"));
  m_result = new QLabel;
  m_result->setWordWrap(true);
  m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(m_test, 0, Qt::AlignLeft);
  layout->addWidget(m_result);
  layout->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_test, &QPushButton::clicked, this, &CSdSettingsDialog::TestConnection);
  connect(m_kind, &QComboBox::currentIndexChanged, this, &CSdSettingsDialog::KindChanged);
  connect(m_controlNet, &QCheckBox::toggled, this, &CSdSettingsDialog::KindChanged);
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString file =
        QFileDialog::getOpenFileName(this, QStringLiteral("ComfyUI workflow"), m_workflow->text(),
                                     QStringLiteral("Workflow (API format) (*.json)"));
    if (!file.isEmpty()) m_workflow->setText(file);
  });
  KindChanged();
}

CSdSettingsDialog::~CSdSettingsDialog() = default;

void CSdSettingsDialog::KindChanged() {
  const bool comfy = m_kind->currentIndex() == 1;
  using K = CSdSettings::Kind;
  // The other kind's default address follows the kind; a typed one stays.
  if (m_address->text() == CSdSettings::DefaultAddress(comfy ? K::WebUi : K::ComfyUi))
    m_address->setText(CSdSettings::DefaultAddress(comfy ? K::ComfyUi : K::WebUi));
  m_workflow->setEnabled(comfy);
  // ComfyUI runs the workflow as the user built it: only the images go in.
  for (QWidget* w : std::initializer_list<QWidget*>{m_prompt, m_negative, m_denoise, m_steps, m_cfg,
                                                    m_sampler, m_seed})
    w->setEnabled(!comfy);
  for (QWidget* w : std::initializer_list<QWidget*>{m_cnModel, m_cnModule, m_cnWeight})
    w->setEnabled(!comfy && m_controlNet->isChecked());
}

CSdSettings CSdSettingsDialog::Values() const {
  CSdSettings s = m_loaded;
  s.address = m_address->text().trimmed();
  s.kind = m_kind->currentIndex() == 1 ? CSdSettings::Kind::ComfyUi : CSdSettings::Kind::WebUi;
  s.prompt = m_prompt->text();
  s.negativePrompt = m_negative->text();
  s.denoise = m_denoise->value();
  s.steps = m_steps->value();
  s.cfgScale = m_cfg->value();
  s.sampler = m_sampler->text();
  s.seed = m_seed->text().toLongLong();
  s.controlNet = m_controlNet->isChecked();
  s.controlNetModel = m_cnModel->text();
  s.controlNetModule = m_cnModule->text();
  s.controlNetWeight = m_cnWeight->value();
  s.workflow = m_workflow->text();
  return s;
}

QString CSdSettingsDialog::TestResult() const { return m_result->text(); }

void CSdSettingsDialog::TestConnection() {
  const CSdSettings s = Values();
  if (!CSdSettings::ValidAddress(s.address)) {
    m_result->setText(QStringLiteral("Error: not a server address: ") +
                      CSdClient::ShownAddress(s.address));
    return;
  }
  m_test->setEnabled(false);
  m_result->setText(QStringLiteral("Asking ") + CSdClient::ShownAddress(s.address) +
                    QStringLiteral("..."));
  m_client->ListModels(s, [this](const QStringList& models, const QString& error) {
    m_test->setEnabled(true);
    if (!error.isEmpty())
      m_result->setText(QStringLiteral("Error: ") + error);
    else
      m_result->setText(
          QStringLiteral("Connected. Models: ") +
          (models.isEmpty() ? QStringLiteral("(none)") : models.join(QStringLiteral(", "))));
  });
}

void CSdSettingsDialog::accept() {
  const CSdSettings s = Values();
  if (!CSdSettings::ValidAddress(s.address)) {
    QMessageBox::warning(
        this, QStringLiteral("Quiltor"),
        QStringLiteral("Not a server address: ") + CSdClient::ShownAddress(s.address));
    return;
  }
  s.Write(m_store);
  QDialog::accept();
}
